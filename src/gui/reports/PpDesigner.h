#pragma once
#include "core/reports/ReportTemplate.h"
#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QToolBar;

namespace zephra::gui {

class ReportDesignCanvas;

// "ZEPHRA Contacts Report Writer": edits one report template. Bands and elements are chosen
// on the design surface; the property panel edits the chosen one; Save writes the file.
class PpDesigner : public QDialog {
    Q_OBJECT
public:
    explicit PpDesigner(QWidget* parent = nullptr);

    void setTemplate(const reports::ReportTemplate& tpl, const QString& path);
    reports::ReportTemplate& model() { return m_tpl; }
    const QString& path() const { return m_path; }
    bool isModified() const { return m_modified; }
    ReportDesignCanvas* canvas() const { return m_canvas; }

    bool selectElement(const QString& name);
    reports::ReportElement* selectedElement() const;
    void addElement(reports::ReportElement::Kind kind, bool field = false);
    void deleteSelected();
    bool save();
    void preview();

    // Property fields (tests type into them as a user would).
    QLineEdit* textField() const { return m_text; }
    QCheckBox* boldBox() const { return m_bold; }
    QComboBox* alignBox() const { return m_align; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildPanel(QWidget* panel);
    void loadProperties();
    void applyProperties();
    void markModified();

    reports::ReportTemplate m_tpl;
    QString m_path;
    bool m_modified = false;
    bool m_loading = false;
    ReportDesignCanvas* m_canvas;
    QToolBar* m_bar;
    QLabel* m_bandLabel;
    QDoubleSpinBox* m_bandHeight;
    QCheckBox* m_bandVisible;
    QWidget* m_elementBox;
    QLineEdit* m_name;
    QLineEdit* m_text;
    QComboBox* m_field;
    QComboBox* m_func;
    QLineEdit* m_format;
    QDoubleSpinBox* m_size;
    QCheckBox* m_bold;
    QComboBox* m_align;
    QDoubleSpinBox* m_x;
    QDoubleSpinBox* m_y;
    QDoubleSpinBox* m_w;
    QDoubleSpinBox* m_h;
    QCheckBox* m_stretch;
    QCheckBox* m_visible;
};

} // namespace zephra::gui
