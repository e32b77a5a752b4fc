#pragma once
// The Design tab's container panel: it holds the three designers' panels
// and marks its tab sheet as one that stays reachable while a design has
// unapplied changes. No state of its own. Main thread; owned by the tab
// sheet.

#include "Zel.UI.ViewPanel.Vcl.h"

class TKorvaneDesignView : public TViewPanel
{
    Q_OBJECT

public:
    explicit TKorvaneDesignView(QWidget* Owner);
};
