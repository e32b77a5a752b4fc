#pragma once
// A small live sample of a look: an SQL editor line and a two-column grid
// with header, striped rows and a vertical scroll bar, all in the named
// skin's own colours (the own skins' corrections applied first). An empty
// name paints the plain button face. Main thread.

#include <QtWidgets/QWidget>

class TThemePreview : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString ThemeName READ ThemeName WRITE SetThemeName)

public:
    explicit TThemePreview(QWidget* parent = nullptr);

    const QString& ThemeName() const { return FThemeName; }
    // A different name (exact comparison) repaints; the same one does nothing.
    void SetThemeName(const QString& Value);

    QSize sizeHint() const override { return QSize(240, 160); }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QString FThemeName;
};
