/*
 * Lists the report layouts that can be changed and opens the designer for the chosen one. Each
 * list item shows a description with its file name in brackets and keeps the bare file name under
 * Qt::UserRole. chosenTemplate reads that name back, and designChosen, reached by the Design
 * button or a double-click, passes it to OpenReportDesigner. The dialog stays open after a design;
 * only Close ends it.
 */
#include "gui/reports/FrmReportLayouts.h"
#include "gui/reports/ReportCommands.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace zephra::gui {

FrmReportLayouts::FrmReportLayouts(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmReportLayouts"));
    setWindowTitle(QStringLiteral("Report Layouts"));
    resize(460, 360);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Choose the report layout to change:"), this));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lstLayouts"));
    const std::pair<const char*, const char*> layouts[] = {
        {"repList.rtm", "Detailed contact list"},
        {"repSList.rtm", "Summary contact list"},
        {"repNocom.rtm", "Meeting analysis - contacts without meetings"},
        {"repCocom.rtm", "Meeting analysis by meeting count"},
        {"repRefer.rtm", "Referral provision and receipt analysis"},
        {"repCrmd.rtm", "Contact reminder report"},
        {"repBday.rtm", "Birthday list"},
        {"repMail2.rtm", "Mailing labels"}};
    for (const auto& [file, text] : layouts) {
        // For example, the item reads "Birthday list  (repBday.rtm)" while its data holds only
        // "repBday.rtm".
        auto* item = new QListWidgetItem(QString::fromLatin1(text) + QStringLiteral("  (") + QLatin1String(file) +
                                             QLatin1Char(')'),
                                         m_list);
        item->setData(Qt::UserRole, QLatin1String(file));
    }
    // The first layout starts selected, so Design works without a click in the list.
    m_list->setCurrentRow(0);
    layout->addWidget(m_list);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* design = new QPushButton(QStringLiteral("&Design"), this);
    design->setObjectName(QStringLiteral("cmdDesign"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    buttons->addWidget(design);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(design, &QPushButton::clicked, this, &FrmReportLayouts::designChosen);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &FrmReportLayouts::designChosen);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

// Returns an empty string when no item is current, and designChosen treats that as nothing to
// open.
QString FrmReportLayouts::chosenTemplate() const
{
    const QListWidgetItem* item = m_list->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

void FrmReportLayouts::designChosen()
{
    const QString name = chosenTemplate();
    if (!name.isEmpty())
        OpenReportDesigner(name, this);
}

} // namespace zephra::gui
