/*
 * Holds the choices for loading an SQLite extension and proposes its entry point by reading the
 * library's ELF symbol table, without running any of its code. A new file name in
 * TExtensionOptions goes through ProposedEntryPoint, which compares the usual names and one
 * derived from the file name with what ExportedSymbols found. The view model describes the
 * dialog's rows by property name, and the context checks the result.
 */
#include "Korvane.ExtensionOptions.h"

#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.ObjectEditor.FileNameProp.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QFileInfo>

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

ZEL_REGISTER_CLASS(TExtensionOptions)

namespace {

const TUnitRegistration gUnit("Korvane.ExtensionOptions", uoRegistrations + 70,
                              [] { RegisterObjectViewModelClass<TExtensionOptionsViewModel>(); });

// The machine this program runs on, as an ELF header names it.
constexpr int kElfClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
#if defined(__x86_64__)
constexpr int kElfMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kElfMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr int kElfMachine = EM_386;
#else
// The header's machine field is an unsigned 16-bit number and never equals -1, so on other
// processors ExportedSymbols finds nothing and no entry point is proposed.
constexpr int kElfMachine = -1;
#endif

} // namespace

QStringList ExportedSymbols(const QString& FileName)
{
    QStringList names;
    // libelf requires this call before its others, to agree on the ELF version.
    if (elf_version(EV_CURRENT) == EV_NONE)
        return names;
    const int fd = ::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return names;
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    GElf_Ehdr header;
    // The order of the tests matters: elf may be null, and the header's fields may be read only
    // after gelf_getehdr has filled them. ET_DYN lets shared objects through and keeps out object
    // files and core dumps.
    if (elf && elf_kind(elf) == ELF_K_ELF && gelf_getehdr(elf, &header) && header.e_type == ET_DYN
        && gelf_getclass(elf) == kElfClass && header.e_machine == kElfMachine) {
        for (Elf_Scn* section = elf_nextscn(elf, nullptr); section; section = elf_nextscn(elf, section)) {
            GElf_Shdr sh;
            // The entry size is the divisor below, so a damaged header with zero there is skipped.
            // A table of 240 bytes with entries of 24 holds 10 symbols.
            if (!gelf_getshdr(section, &sh) || sh.sh_type != SHT_DYNSYM || sh.sh_entsize == 0)
                continue;
            Elf_Data* data = elf_getdata(section, nullptr);
            const size_t count = sh.sh_size / sh.sh_entsize;
            for (size_t i = 0; data && i < count; ++i) {
                GElf_Sym sym;
                // An undefined section index marks a symbol the library imports from elsewhere,
                // which cannot serve as its entry point.
                if (!gelf_getsym(data, int(i), &sym) || sym.st_shndx == SHN_UNDEF)
                    continue;
                const int bind = GELF_ST_BIND(sym.st_info);
                // Local symbols cannot be looked up from outside the library; global and weak ones
                // can.
                if (bind != STB_GLOBAL && bind != STB_WEAK)
                    continue;
                // For a symbol table, sh_link is the index of the section that holds its names,
                // and st_name is the offset in it.
                if (const char* name = elf_strptr(elf, sh.sh_link, sym.st_name); name && *name)
                    names << QString::fromLatin1(name);
            }
        }
    }
    // The ELF handle reads through the descriptor, so it ends before the descriptor is closed.
    if (elf)
        elf_end(elf);
    ::close(fd);
    return names;
}

// "/opt/libMyStats-2.so.1" is cut to "libMyStats-2", then "MyStats-2", then "mystats", and gives
// "sqlite3_mystats_init". "Lib" with a capital is not dropped but lowered with the rest. The
// result is only a guess until it is found among the exported symbols.
QString EntryPointFromFileName(const QString& FileName)
{
    QString base = QFileInfo(FileName).fileName();
    base = base.left(base.indexOf(u'.') < 0 ? base.size() : base.indexOf(u'.'));
    if (base.startsWith(u"lib"_s))
        base = base.mid(3);
    QString name;
    for (QChar c : base) {
        const char16_t lower = c.unicode() >= u'A' && c.unicode() <= u'Z' ? char16_t(c.unicode() + 32) : c.unicode();
        if (lower >= u'a' && lower <= u'z')
            name += QChar(lower);
    }
    return u"sqlite3_%1_init"_s.arg(name);
}

QString ProposedEntryPoint(const QString& FileName)
{
    // Lets only regular files, or links to them, reach the open call; opening a named pipe for
    // reading could block the dialog.
    if (!QFileInfo(FileName).isFile())
        return QString();
    const QStringList exported = ExportedSymbols(FileName);
    for (const QString& fixed : {u"sqlite3_extension_init"_s, u"sqlite3_icu_init"_s, u"sqlite3_modspatialite_init"_s})
        if (exported.contains(fixed))
            return fixed;
    const QString derived = EntryPointFromFileName(FileName);
    return exported.contains(derived) ? derived : QString();
}

void TExtensionOptions::SetFileName(const QString& Value)
{
    // An unchanged name ends here, so an entry point the user typed survives when the same file is
    // set again. A changed name replaces it, even with an empty text when nothing suits.
    if (!SetPropertyValue(FFileName, Value, u"FileName"_s))
        return;
    QString proposed;
    try {
        proposed = ProposedEntryPoint(Value);
    } catch (...) {
        // A proposal is only a convenience: a failure while reading the library must not keep the
        // file name from being set. Validate then asks for the entry point.
        proposed.clear();
    }
    SetEntryPoint(proposed);
}

void TExtensionOptions::SetEntryPoint(const QString& Value)
{
    SetPropertyValue(FEntryPoint, Value, u"EntryPoint"_s);
}

void TExtensionOptions::SetAuto(bool Value)
{
    SetPropertyValue(FAuto, Value, u"Auto"_s);
}

void TExtensionOptions::SetLoadWithDatabase(bool Value)
{
    SetPropertyValue(FLoadWithDatabase, Value, u"LoadWithDatabase"_s);
}

TExtensionOptionsViewModel::TExtensionOptionsViewModel()
{
    SetTitle(LoadResString(u"Select extension options"_s));
    SetShowApplyButton(false);
    // The names given to Add are those of the published properties of TExtensionOptions, so a
    // property renamed there must be renamed here too.
    auto* file = Add<TFileNameProperty>(u"FileName"_s, u"Label="_s + LoadResString(u"File Name"_s));
    file->SetDefaultExt(u"so"_s);
    file->SetOptions(ofFileMustExist);
    file->SetFilter(LoadResString(u"SQLite extensions"_s) + u" (*.so)|*.so|"_s + LoadResString(u"All files"_s)
                    + u" (*.*)|*.*"_s);
    if (const auto values = KeyValueSettings())
        file->SetInitialDir(values->GetValues(u"LastExtensionDirectory"_s));
    Add<TProperty>(u"EntryPoint"_s, u"Label="_s + LoadResString(u"Entry Point"_s));
    Add<TProperty>(u"Auto"_s, u"Label="_s + LoadResString(u"Auto"_s));
    Add<TProperty>(u"LoadWithDatabase"_s, u"Label="_s + LoadResString(u"Load whenever this database is opened"_s));
}

void TExtensionOptionsContext::Validate(QObject* Source, QStringList& Errors)
{
    TObjectEditorContext::Validate(Source, Errors);
    const auto* options = qobject_cast<const TExtensionOptions*>(Source);
    if (!options)
        return;
    // At most one of the two messages is added: without a file there is nothing to propose an
    // entry point from, so the second would only repeat the problem.
    if (options->FileName().isEmpty())
        Errors << LoadResString(u"File name is required"_s);
    else if (options->EntryPoint().isEmpty())
        Errors << LoadResString(u"Entry point is required"_s);
}
