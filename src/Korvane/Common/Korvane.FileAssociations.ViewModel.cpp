/*
 * Tells the object editor how one file association is shown: the title, no Apply button, and one
 * property each for the check state and the extension, whose translated text serves as both column
 * title and label. The view model is registered through a unit registration that runs its lambda.
 */
#include "Korvane.FileAssociations.ViewModel.h"

#include "Korvane.FileAssociations.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

TFileAssociationViewModel::TFileAssociationViewModel()
{
    SetTitle(LoadResString(u"File associations"_s));
    SetShowApplyButton(false);
    const QString selected = LoadResString(u"Selected"_s);
    const QString extension = LoadResString(u"Extension"_s);
    Add<TProperty>(u"Selected"_s, u"ColumnTitle="_s + selected + u",Label="_s + selected);
    Add<TProperty>(u"Extension"_s, u"ColumnTitle="_s + extension + u",Label="_s + extension);
}

TClass TFileAssociationViewModel::SourceClassType()
{
    return &TFileAssociation::staticMetaObject;
}

namespace {

const TUnitRegistration unitReg("Korvane.FileAssociations.ViewModel", uoRegistrations + 70,
                                [] { RegisterObjectViewModelClass<TFileAssociationViewModel>(); });

} // namespace
