/*
 * Answers whether the desktop prefers light or dark by a blocking D-Bus call, with the palette as
 * the fallback, and passes on the desktop's change signals. Installing stores the palette's answer
 * and the callback, registers the dark-mode question and then subscribes the listener. The
 * signal's own value is not used: the callback runs, and whoever then asks the question queries
 * the portal afresh. Palette answer, callback, log flag and listener live in one shared state
 * object.
 */
#include "Zel.UI.SystemTheme.h"

#include "Zel.System.Logging.h"
#include "Zel.UI.Themes.h"

#include <QtCore/QFile>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kNamespace = u"org.freedesktop.appearance"_s;
const QString kKey = u"color-scheme"_s;

struct TSystemThemeState
{
    std::optional<bool> PaletteDark;   // the platform's palette before any skin
    std::function<void()> Changed;
    bool Logged = false;
    QObject* Receiver = nullptr;
};

TSystemThemeState& State()
{
    static auto* state = new TSystemThemeState();   // lives for the whole run
    return *state;
}

void LogOnce(const QString& Text)
{
    // One flag serves every message, so after the first failure of either kind the run logs
    // nothing more from here.
    if (State().Logged)
        return;
    State().Logged = true;
    TLogging::Log(Text);
}

// A portal value arrives as a variant, sometimes a variant in a variant.
std::optional<uint> SchemeOf(QVariant value)
{
    // Takes off at most three wrappings; a value nested deeper is still a variant afterwards and
    // fails the type test below.
    for (int depth = 0; depth < 3; ++depth) {
        if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument arg = value.value<QDBusArgument>();
            if (arg.currentType() != QDBusArgument::VariantType)
                return std::nullopt;
            value = qdbus_cast<QDBusVariant>(arg).variant();
        } else
            break;
    }
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    // toUInt also converts text such as "1", so the type is tested as well and only a real integer
    // counts.
    if (!ok || (value.userType() != QMetaType::UInt && value.userType() != QMetaType::Int))
        return std::nullopt;
    return scheme;
}

std::optional<uint> AskPortal(const QDBusConnection& Bus, const QString& Method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService),
                                                       QString::fromLatin1(kPortalPath),
                                                       QString::fromLatin1(kPortalSettings), Method);
    call << kNamespace << kKey;
    // Holds the calling thread until the answer or the timeout; an error or a timeout is no
    // ReplyMessage and gives no value.
    const QDBusMessage reply = Bus.call(call, QDBus::Block, kPortalTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return SchemeOf(reply.arguments().first());
}

int FromPalette()
{
    // The palette is looked at once and its answer kept, because a skin may replace it later.
    // Lightness runs from 0 to 255: a window colour of 127 counts as dark, 128 as light. Without
    // an application nothing is stored and the answer is 0.
    if (!State().PaletteDark && qGuiApp)
        State().PaletteDark = qGuiApp->palette().color(QPalette::Window).lightness() < 128;
    if (!State().PaletteDark)
        return 0;
    return *State().PaletteDark ? 2 : 1;
}

// Receives the portal's change signal.
class TPortalListener : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public Q_SLOTS:
    void SettingChanged(const QString& Namespace, const QString& Key, const QDBusVariant&)
    {
        // The portal sends this signal for its other settings too, so namespace and key are both
        // compared before the callback runs.
        if (Namespace == kNamespace && Key == kKey && State().Changed)
            State().Changed();
    }
};

// The session bus when one is named, else a connection that is not
// connected: libdbus would otherwise fall back to autolaunching one for the
// X display (forking to run dbus-launch while the start waits), and a bus
// made that way has no portal on it.
QDBusConnection NamedSessionBus()
{
    if (SessionBusNamed(qgetenv("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable("XDG_RUNTIME_DIR")))
        return QDBusConnection::sessionBus();
    return QDBusConnection(u"Zel.UI.SystemTheme no session bus"_s);
}

} // namespace

bool SessionBusNamed(const QByteArray& Address, const QString& RuntimeFolder)
{
    if (!Address.isEmpty())
        return true;
    // libdbus's per-user bus: a socket "bus" of this user in the runtime folder
    if (RuntimeFolder.isEmpty())
        return false;
    struct stat info{};
    const QByteArray path = QFile::encodeName(RuntimeFolder + u"/bus"_s);
    // The path must be a socket owned by the current user; a plain file or another user's socket
    // does not count. No connection is tried here.
    return ::stat(path.constData(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::getuid();
}

int ReadAppsUseLightTheme()
{
    return ReadAppsUseLightTheme(NamedSessionBus());
}

int ReadAppsUseLightTheme(const QDBusConnection& Bus)
{
    try {
        if (Bus.isConnected()) {
            std::optional<uint> scheme = AskPortal(Bus, u"ReadOne"_s);
            // The second method is asked only when the first gave no usable number, so a silent
            // portal can cost two timeouts, 600 ms in all.
            if (!scheme)
                scheme = AskPortal(Bus, u"Read"_s);
            if (scheme == 1u)
                return 2;
            if (scheme == 2u)
                return 1;
            // A number other than 1 or 2 is a valid answer without a preference: it goes to the
            // palette without a log line.
            if (!scheme)
                LogOnce(u"The desktop's colour scheme is not available from the settings portal"_s);
        }
    } catch (...) {
        LogOnce(u"The settings portal could not be asked for the colour scheme"_s);
    }
    return FromPalette();
}

void InstallSystemTheme(std::function<void()> Changed)
{
    InstallSystemTheme(NamedSessionBus(), std::move(Changed));
}

void InstallSystemTheme(const QDBusConnection& Bus, std::function<void()> Changed)
{
    TSystemThemeState& s = State();
    // Cleared first so that a repeated installation takes the palette anew instead of keeping the
    // earlier answer.
    s.PaletteDark.reset();
    FromPalette();
    s.Changed = std::move(Changed);
    QDBusConnection bus = Bus;
    SetSystemDarkModeQuestion([bus] { return ReadAppsUseLightTheme(bus) == 2; });
    if (!s.Receiver)
        s.Receiver = new TPortalListener(qGuiApp);
    // Without a connection nothing is subscribed and Changed is not called from here; the question
    // registered above still answers from the palette.
    if (bus.isConnected())
        bus.connect(QString(), QString::fromLatin1(kPortalPath), QString::fromLatin1(kPortalSettings),
                    u"SettingChanged"_s, s.Receiver, SLOT(SettingChanged(QString, QString, QDBusVariant)));
}

#include "Zel.UI.SystemTheme.moc"
