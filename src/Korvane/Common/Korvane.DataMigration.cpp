/*
 * Chooses a transfer service for a pair of classes by summing the inheritance steps on both sides,
 * and supplies the behaviour services share. Registration uses the same search as lookup to refuse
 * an exact duplicate pair. A service instance checks its endpoints as they are set and passes
 * events on to whichever handlers are assigned. For failures, InitSkipped must size the flags
 * first; HandleObjectError then marks and logs, and LogSkipped sums up.
 */
#include "Korvane.DataMigration.h"

#include "Korvane.DataMigration.Options.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QMetaObject>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kUnit = "Korvane.DataMigration";

// Written at unit initialisation only, read afterwards; never freed.
std::vector<TDataMigrationServiceClass>& Registry()
{
    // Built on the first call, so registrations run by static initialisers find it whatever the
    // order of the units.
    static auto* registry = new std::vector<TDataMigrationServiceClass>();
    return *registry;
}

// The base class has no source or destination class, so its entry matches no lookup and blocks no
// other registration.
const TUnitRegistration unitReg("Korvane.DataMigration", uoRegistrations, [] {
    RegisterDataMigrationService(DataMigrationServiceClassOf<TDataMigrationService>());
});

} // namespace

int ClassDistance(TClass Cls, TClass Ancestor)
{
    if (!Ancestor)
        return -1;
    int distance = 0;
    // The class itself gives 0, its parent 1, its grandparent 2.
    for (TClass c = Cls; c; c = c->superClass(), ++distance) {
        if (c == Ancestor)
            return distance;
    }
    return -1;
}

bool FindDataMigrationService(TClass SourceClass, TClass DestClass, TDataMigrationServiceClass& Service,
                              int& Distance)
{
    Service = {};
    Distance = -1;
    for (const TDataMigrationServiceClass& entry : Registry()) {
        const int source = ClassDistance(SourceClass, entry.SourceClass);
        const int dest = ClassDistance(DestClass, entry.DestClass);
        if (source < 0 || dest < 0)
            continue;
        // Strictly less, so a tie keeps the earlier entry: after a match of 1 + 0, one of 0 + 1
        // does not replace it.
        if (Distance < 0 || source + dest < Distance) {
            Service = entry;
            Distance = source + dest;
        }
    }
    return Distance >= 0;
}

void RegisterDataMigrationService(const TDataMigrationServiceClass& ServiceClass)
{
    std::vector<TDataMigrationServiceClass>& registry = Registry();
    for (const TDataMigrationServiceClass& entry : registry) {
        if (entry.ServiceClass == ServiceClass.ServiceClass)
            return;
    }
    TDataMigrationServiceClass found;
    int distance = -1;
    // Neither part of a match is negative, so a sum of 0 means both classes are identical; a match
    // through an ancestor does not block the registration.
    if (FindDataMigrationService(ServiceClass.SourceClass, ServiceClass.DestClass, found, distance) && distance == 0)
        throw Exception(LoadResString(u"Data migration Service already registered"_s));
    registry.push_back(ServiceClass);
}

// ---------------------------------------------------------------- service

TDataMigrationService::TDataMigrationService(std::unique_ptr<TDataMigrationOptions> options, QObject* parent)
    : QObject(parent), FOptions(std::move(options))
{
    // HandleObjectError dereferences the options unchecked, so they must exist.
    if (!FOptions)
        FOptions = std::make_unique<TDataMigrationOptions>();
}

TDataMigrationService::~TDataMigrationService() = default;

TClass TDataMigrationService::OptionsClass()
{
    return &TDataMigrationOptions::staticMetaObject;
}

void TDataMigrationService::CheckClass(QObject* value, TClass cls) const
{
    // A service that leaves its class at nullptr refuses every value.
    if (!value || !cls || !InheritsFrom(value->metaObject(), cls))
        throw EAssertionFailed(LoadResString(u"Assertion failure"_s), kUnit);
}

void TDataMigrationService::SetSource(QObject* value)
{
    CheckClass(value, GetSourceClass());
    FSource = value;
}

void TDataMigrationService::SetDest(QObject* value)
{
    CheckClass(value, GetDestClass());
    FDest = value;
}

void TDataMigrationService::DoLog(const QString& Msg)
{
    if (OnLog)
        OnLog(this, Msg);
}

void TDataMigrationService::DoProgress(int Position, int Max)
{
    if (OnProgress)
        OnProgress(this, Position, Max);
}

void TDataMigrationService::DoTableProgress(const QString& TableName, qint64 Records, qint64 Total)
{
    if (OnTableProgress)
        OnTableProgress(this, TableName, Records, Total);
}

void TDataMigrationService::DoCheckAbort(bool& Aborted)
{
    // Without a handler Aborted keeps the value the caller gave it.
    if (OnCheckAbort)
        OnCheckAbort(this, Aborted);
}

void TDataMigrationService::DoTransferComplete()
{
    if (OnTransferComplete)
        OnTransferComplete(this);
}

void TDataMigrationService::DoTransferError(const QString& Error)
{
    if (OnTransferError)
        OnTransferError(this, Error);
}

void TDataMigrationService::InitSkipped(int Count)
{
    // A negative count would become a huge size once converted to size_t.
    FSkipped.assign(std::size_t(qMax(Count, 0)), false);
    FSkippedNames.clear();
}

void TDataMigrationService::MarkSkipped(int Index, const QString& Name)
{
    if (Index >= 0 && std::size_t(Index) < FSkipped.size())
        FSkipped[std::size_t(Index)] = true;
    // Objects whose names differ only in case share one entry, so SkippedCount can be lower than
    // the number of flags set. An index out of range still records its name.
    if (!FSkippedNames.contains(Name, Qt::CaseInsensitive))
        FSkippedNames.append(Name);
}

bool TDataMigrationService::IsSkipped(int Index) const
{
    return Index >= 0 && std::size_t(Index) < FSkipped.size() && FSkipped[std::size_t(Index)];
}

QString TDataMigrationService::SkippedNamesText() const
{
    return FSkippedNames.join(u"\r\n"_s).trimmed().replace(u"\r\n"_s, u", "_s);
}

bool TDataMigrationService::HandleObjectError(int Index, const QString& Name, const QString& Message)
{
    // Tested before anything is marked or logged, so an error to be raised again leaves no trace
    // here.
    if (!FOptions->ContinueOnError())
        return false;
    MarkSkipped(Index, Name);
    DoLog(LoadResString(u"Skipped"_s) + u' ' + Name + u": "_s + Message);
    return true;
}

void TDataMigrationService::LogSkipped()
{
    if (SkippedCount() == 0)
        return;
    DoLog(QString());
    DoLog(FormatText(u"%d %s: %s"_s, {QString::number(SkippedCount()),
                                      LoadResString(u"object(s) skipped after errors"_s), SkippedNamesText()}));
}
