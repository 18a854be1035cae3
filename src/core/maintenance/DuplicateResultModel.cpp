/*
 * Shows DuplicateResultPages as a flat table model for a view. Every per-line query goes through
 * lineAt(), which reads the 200-line page holding the line and keeps at most 8 such pages. m_used
 * records the order in which pages were last used, and the oldest is evicted first. reload()
 * throws away all cached pages and opens a new DuplicateResultPages inside a model reset.
 */
#include "core/maintenance/DuplicateResultModel.h"
#include "core/datastore/DbError.h"
#include <QFont>
#include <QLocale>

namespace zephra {

DuplicateResultModel::DuplicateResultModel(QObject* parent) : QAbstractTableModel(parent)
{
}

DuplicateResultModel::~DuplicateResultModel() = default;

void DuplicateResultModel::reload()
{
    // The cache is cleared and m_pages is reset before the new pages are made. If their
    // construction throws, rowCount() is 0, and endResetModel() still balances beginResetModel()
    // before the rethrow.
    beginResetModel();
    m_cache.clear();
    m_used.clear();
    m_pages.reset();
    try {
        m_pages = std::make_unique<DuplicateResultPages>();
    } catch (const DbError&) {
        endResetModel();
        throw;
    }
    endResetModel();
}

int DuplicateResultModel::lineOfContact(int conrecno) const
{
    // -1 when no pages are loaded.
    return m_pages ? m_pages->lineOfContact(conrecno) : -1;
}

const DuplicateResultPages::Line* DuplicateResultModel::lineAt(int line) const
{
    if (!m_pages || line < 0 || line >= m_pages->lineCount())
        return nullptr;
    const int page = line / kPageLines;
    auto it = m_cache.find(page);
    if (it == m_cache.end()) {
        QList<DuplicateResultPages::Line> lines;
        try {
            lines = m_pages->lines(page * kPageLines, kPageLines);
        } catch (const DbError&) {
            // shown empty; the window reads again after its next change
        }
        // Every line of the page in its place; a row removed meanwhile stays an empty line.
        QList<DuplicateResultPages::Line> placed(kPageLines);
        // Each line is placed by its own index, so lines stay at their offsets even when fewer
        // come back than were asked for.
        for (const DuplicateResultPages::Line& l : lines)
            placed[l.index - page * kPageLines] = l;
        // When 8 pages are held, the least recently used one (the front of m_used) is dropped.
        if (m_used.size() >= kPagesKept)
            m_cache.remove(m_used.takeFirst());
        it = m_cache.insert(page, placed);
    } else {
        // On a cache hit the page moves to the back of m_used, marking it as the most recently
        // used.
        m_used.removeOne(page);
    }
    m_used << page;
    // Callers read the line before calling lineAt() again, since a later read may evict its page.
    return &it.value()[line - page * kPageLines];
}

bool DuplicateResultModel::isHeader(int line) const
{
    const DuplicateResultPages::Line* l = lineAt(line);
    return l && l->header;
}

int DuplicateResultModel::contactAt(int line) const
{
    const DuplicateResultPages::Line* l = lineAt(line);
    // A header, a missing line or a line with a negative index gives 0.
    return l && !l->header && l->index >= 0 ? l->row.conrecno : 0;
}

int DuplicateResultModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_pages ? 0 : m_pages->lineCount();
}

int DuplicateResultModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DuplicateResultModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const DuplicateResultPages::Line* l = lineAt(index.row());
    if (!l || l->index < 0)
        return {};
    if (l->header) {
        if (role == HeaderRole)
            return true;
        if (role == Qt::FontRole) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        if (role == Qt::DisplayRole && index.column() == Contact)
            return l->title + QStringLiteral("  (") + QLocale().toString(l->groupRows) + QLatin1Char(')');
        return {};
    }
    const DuplicateResults::Row& r = l->row;
    switch (role) {
    case HeaderRole:
        return false;
    case ContactRole:
        return r.conrecno;
    case ExistsRole:
        return r.contactExists;
    case Qt::DisplayRole:
        switch (index.column()) {
        case Contact:
            // A contact that no longer exists is shown as "(deleted)".
            return r.contactExists ? r.contact : QStringLiteral("(deleted)");
        case Handphone:
            return r.hphone;
        case LocalPart:
            return r.email1;
        case Domain:
            return r.email2;
        case Reason:
            return r.reason;
        default:
            return {};
        }
    default:
        return {};
    }
}

Qt::ItemFlags DuplicateResultModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return isHeader(index.row()) ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant DuplicateResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QStringList titles{QStringLiteral("Contact"), QStringLiteral("Handphone"), QStringLiteral("Local-Part"),
                                    QStringLiteral("Domain"), QStringLiteral("Reason")};
    // An out-of-range section gives an empty string.
    return titles.value(section);
}

} // namespace zephra
