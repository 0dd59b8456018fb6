#pragma once

// A one-line plain label that gives up room: a text wider than the label is
// cut at the end with "…", and the whole text is its tooltip. Its smallest
// width holds the first `keep` characters and the "…".

#include <QLabel>
#include <QString>

class FittedLabel : public QLabel {
    Q_OBJECT

public:
    explicit FittedLabel(int keep = 2, QWidget* parent = nullptr);

    void setFullText(const QString& text, const QString& toolTip);
    const QString& fullText() const { return m_full; }
    bool isElided() const { return text() != m_full; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showFitting();
    int widthFor(const QString& text) const;

    int m_keep;
    QString m_full;
};
