#pragma once

// A read-only, selectable text that is exactly as tall as its text at the
// width it gets, without scroll bars. Wraps anywhere when a word (a long URL,
// a code line) is wider than the space. Links open only through `linkActivated`.

#include <QHash>
#include <QTextBrowser>
#include <QTextDocument>

#include <memory>

class AutoHeightTextView : public QTextBrowser {
    Q_OBJECT
public:
    explicit AutoHeightTextView(QWidget* parent = nullptr);

    /// Sets the content (rich text made by our own renderer, or plain text)
    /// and measures its unwrapped width once.
    void setContent(const QString& text, bool rich);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void linkActivated(const QUrl& url);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void measure(bool wide);

    std::unique_ptr<QTextDocument> m_measure;
    int m_naturalWidth = 0;
    mutable QHash<int, int> m_heights;
};
