// The main view model's transfer commands: the data transfer wizard over
// the open databases.
#include "Korvane.MainViewModel.h"

#include "Korvane.DataTransferWizard.Intf.h"

void TKorvaneMainViewModel::acDataTransferWizardExecute(QObject*)
{
    // A program built without the wizard has no such service, and the
    // command does nothing.
    const std::shared_ptr<IDataTransferWizard> wizard = FindDataTransferWizard();
    if (!wizard || !CurrentDatabase())
        return;
    wizard->SetMetadataList(FMetadataList);
    wizard->Execute();
}
