#pragma once
// The main window until the real one takes its place: an empty main window
// titled with the product name. It closes the splash screen once it is on
// screen. Built by the view factory of TKorvaneMainViewModel.

#include <QtWidgets/QMainWindow>

class TKorvaneMainViewModel;

class TKorvaneMainPlaceholderView : public QMainWindow
{
    Q_OBJECT

public:
    explicit TKorvaneMainPlaceholderView(TKorvaneMainViewModel* viewModel, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    TKorvaneMainViewModel* FViewModel;
    bool FShownOnce = false;
};
