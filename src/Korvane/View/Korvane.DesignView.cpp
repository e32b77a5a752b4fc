/*
 * Fills the owner and sets its Tag to 1.
 */
#include "Korvane.DesignView.h"

#include "Zel.Controls.h"

TKorvaneDesignView::TKorvaneDesignView(QWidget* Owner) : TViewPanel(Owner)
{
    if (Owner)
        Owner->setProperty("Tag", 1);
    SetControlAlign(this, alClient);
}
