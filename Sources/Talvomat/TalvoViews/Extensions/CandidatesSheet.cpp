/*
 * Shows the model's skill candidates as rows and lets the user choose which to install. The sheet
 * keeps no selection of its own: a click on a box goes to toggleChosen(), and the model's
 * chosenChanged comes back to set the boxes and the install button. Cancel and install only call
 * the model; the first empties its candidates, the second starts the installation.
 */
#include "TalvoViews/Extensions/CandidatesSheet.h"

#include "TalvoViews/Extensions/ExtensionsModel.h"
#include "TalvoViews/Extensions/ExtensionsStyle.h"
#include "TalvoServices/Opener.h"
#include "TalvoWidgets/PixelFont.h"
#include "TalvoWidgets/WindowFitter.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace Style = ExtensionsStyle;

// The parent must not be null, because its palette is read at once.
CandidatesSheet::CandidatesSheet(ExtensionsModel* model, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
{
    // A window of its own does not inherit the extensions window's palette by itself.
    setPalette(parent->palette());
    setWindowTitle(QStringLiteral("Znalezione skille"));
    setWindowModality(Qt::WindowModal);
    // 640 × 480, lower where the screen is (the list scrolls).
    setMaximumSize(640, 480);
    auto* fitter = new WindowFitter(this, QSize(640, 480));
    resize(640, 480);
    fitter->limit(parent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    layout->addWidget(Style::label(QStringLiteral("Znalezione skille"), 15, this, false, QFont::DemiBold));
    layout->addWidget(Style::label(QStringLiteral("Zaznacz, które zainstalować. Skille z ostrzeżeniami są odznaczone — "
                                                  "przejrzyj je, zanim włączysz."),
                                   12, this, true, QFont::Normal, true));
    auto* scroll = new QScrollArea(this);
    // Lets the rows follow the width of the viewport, so the wrapped texts wrap again when the
    // sheet is resized.
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes through the skills' boxes
    // Made without a parent, because setWidget() below hands it to the scroll area, which then
    // owns it.
    m_rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(8, 8, 8, 8);
    m_rowsLayout->setSpacing(12);
    scroll->setWidget(m_rows);
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Anuluj"), this);
    // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would
    // then take Return away from the install button. The reveal buttons in the rows turn it off
    // for the same reason.
    m_cancel->setAutoDefault(false);
    m_install = new QPushButton(this);
    m_install->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_install);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model->setCandidates({}); });
    connect(m_install, &QPushButton::clicked, this, [this] {
        if (m_install->isEnabled())
            m_model->installChosen();
    });
    connect(model, &ExtensionsModel::chosenChanged, this, [this] {
        updateInstall();
        // A click has already flipped its own box; this brings every box back to what the model
        // decided. It cannot loop, since setChecked() emits toggled but not clicked, and the boxes
        // are connected through clicked.
        for (auto* box : m_rows->findChildren<QCheckBox*>())
            box->setChecked(m_model->chosen().contains(box->property("path").toByteArray().toStdString()));
    });
    connect(model, &ExtensionsModel::polishChanged, this, &CandidatesSheet::rebuild);
    // This signal comes for any busy key; updateInstall() looks only at the one for installing
    // skills.
    connect(model, &ExtensionsModel::busyChanged, this, &CandidatesSheet::updateInstall);
    // Comes last because it fills m_rowsLayout and ends in updateInstall(), which needs the
    // install button to exist.
    rebuild();
}

// Puts the number of chosen paths on the button, so two ticked skills read "Zainstaluj zaznaczone
// (2)", and enables it only when that number is above zero and no installation is running.
void CandidatesSheet::updateInstall()
{
    m_install->setText(QStringLiteral("Zainstaluj zaznaczone (%1)").arg(m_model->chosen().size()));
    // One install at a time: a second review waits for the first to end.
    m_install->setEnabled(!m_model->chosen().empty() && !m_model->isBusy(ExtensionsModel::kInstallingSkills));
}

// Discards the rows and builds them anew from the model. Ticks survive this because they live in
// the model's chosen set, keyed by path, and each new box reads its state from there.
void CandidatesSheet::rebuild()
{
    Style::clearLater(m_rowsLayout);
    const QIcon warning = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (const auto& candidate : m_model->candidates()) {
        m_model->want(candidate);
        auto* row = new QWidget(m_rows);
        row->setObjectName(QStringLiteral("candidate"));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        auto* tick = new QCheckBox(row);
        // The bytes of the path: a name that is not UTF-8 would not survive a QString.
        tick->setProperty("path", QByteArray::fromStdString(candidate.path));
        tick->setChecked(m_model->chosen().contains(candidate.path));
        // A refused skill cannot be ticked: its reason stands below.
        tick->setEnabled(candidate.refusal.empty());
        // The path is captured by value: the model may replace its candidates while this row still
        // exists, and a reference into the old list would dangle.
        connect(tick, &QCheckBox::clicked, this, [this, path = candidate.path] { m_model->toggleChosen(path); });
        rowLayout->addWidget(tick, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* head = new QHBoxLayout;
        head->addWidget(Style::label(QString::fromStdString(candidate.name), 12.5, row, false, QFont::DemiBold));
        head->addWidget(Style::label(QStringLiteral("%1 plików").arg(candidate.files), 10.5, row, true));
        if (candidate.exists) {
            auto* replaces = Style::label(QStringLiteral("podmieni obecny"), 10.5, row);
            replaces->setObjectName(QStringLiteral("replaces"));
            QPalette palette = replaces->palette();
            palette.setColor(QPalette::WindowText, Style::orange());
            replaces->setPalette(palette);
            head->addWidget(replaces);
        }
        head->addStretch(1);
        texts->addLayout(head);
        // The Polish text stands in for the description when the model has one; until then the
        // original is shown, and polishChanged rebuilds the rows.
        const auto polish = m_model->skillPolish(candidate.name, candidate.description);
        auto* description = Style::label(QString::fromStdString(polish ? *polish : candidate.description), 11.5, row,
                                         true, QFont::Normal, true);
        // Room for three lines at most, so that one long description cannot push the other skills
        // out of sight: a line spacing of 15 pixels gives a limit of 45.
        description->setMaximumHeight(3 * description->fontMetrics().lineSpacing());
        texts->addWidget(description);
        for (const auto& text : candidate.warnings) {
            auto* line = new QHBoxLayout;
            line->setSpacing(4);
            auto* icon = new QLabel(row);
            icon->setPixmap(warning.pixmap(12, 12));
            line->addWidget(icon, 0, Qt::AlignTop);
            auto* label = Style::label(QString::fromStdString(text), 11, row, false, QFont::Normal, true);
            label->setObjectName(QStringLiteral("warning"));
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, Style::orange());
            label->setPalette(palette);
            line->addWidget(label, 1);
            texts->addLayout(line);
        }
        if (!candidate.refusal.empty()) {
            auto* refusal = Style::label(QString::fromStdString(candidate.refusal), 11, row, false, QFont::DemiBold, true);
            refusal->setObjectName(QStringLiteral("refusal"));
            QPalette palette = refusal->palette();
            palette.setColor(QPalette::WindowText, Style::red());
            refusal->setPalette(palette);
            texts->addWidget(refusal);
        }
        auto* reveal = new QPushButton(QStringLiteral("Pokaż pliki w menedżerze plików"), row);
        reveal->setAutoDefault(false);
        reveal->setFlat(true);
        reveal->setCursor(Qt::PointingHandCursor);
        reveal->setFont(pixelFont(reveal->font(), 11));
        QPalette palette = reveal->palette();
        palette.setColor(QPalette::ButtonText, ExtensionsStyle::link(palette));
        reveal->setPalette(palette);
        connect(reveal, &QPushButton::clicked, this, [path = QString::fromStdString(candidate.path)] { opener().reveal(path); });
        texts->addWidget(reveal, 0, Qt::AlignLeft);
        rowLayout->addLayout(texts, 1);
        m_rowsLayout->addWidget(row);
    }
    // Takes up the spare height, so that a few rows stay together at the top instead of spreading
    // out.
    m_rowsLayout->addStretch(1);
    updateInstall();
}
