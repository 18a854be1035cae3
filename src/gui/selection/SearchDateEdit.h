#pragma once
#include <QDate>
#include <QLineEdit>

namespace zephra::gui {

// A date typed as day/month/year that may stay empty (an empty date adds no criterion).
// Enter and Tab leave it like any text field.
class SearchDateEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit SearchDateEdit(QWidget* parent = nullptr);
    // The date shown; invalid when the field is empty or not a date.
    QDate date() const;
    void setDate(const QDate& date);
    // True when the field is empty or holds a valid date.
    bool isAcceptable() const;
};

} // namespace zephra::gui
