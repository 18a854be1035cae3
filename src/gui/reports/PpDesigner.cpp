/*
 * Edits one report template held by value in m_tpl, drawn and hit-tested by ReportDesignCanvas
 * through a pointer to that copy, so setTemplate must run before the canvas or panel is used. The
 * canvas reports selections, and loadProperties copies the selected band and element into the
 * property panel with m_loading set. Any edit in the panel then calls applyProperties, which
 * writes the whole panel back into the model. Toolbar actions add or delete elements, render a
 * preview from made-up rows, or save the template to m_path. Closing with unsaved changes asks
 * whether to save first.
 */
#include "gui/reports/PpDesigner.h"
#include "core/reports/ReportFunctions.h"
#include "core/reports/TemplateXml.h"
#include "gui/reports/FrmMyprevue.h"
#include "gui/reports/ReportDesignCanvas.h"
#include "gui/shell/MessageBox.h"
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSet>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace zephra::gui {
namespace {

// Builds a millimetre spin box running from 0 to `max` in half-millimetre steps; the band height
// and element geometry fields all use it.
QDoubleSpinBox* dsgSpin(QWidget* parent, double max)
{
    auto* s = new QDoubleSpinBox(parent);
    s->setRange(0, max);
    s->setDecimals(2);
    s->setSingleStep(0.5);
    s->setSuffix(QStringLiteral(" mm"));
    return s;
}

// Every field the template prints, for the field list and the preview's sample rows.
QStringList dsgFieldsOf(const reports::ReportTemplate& tpl)
{
    // `seen` drops duplicates and empty names while `fields` keeps the order of first appearance,
    // with group fields before element fields; for example, group "city" and elements "name" and
    // "city" give ["city", "name"].
    QSet<QString> seen;
    QStringList fields;
    auto add = [&](const QString& f) {
        if (!f.isEmpty() && !seen.contains(f)) {
            seen.insert(f);
            fields << f;
        }
    };
    for (const reports::ReportGroup& g : tpl.groups)
        add(g.field);
    for (const reports::ReportBand* b : tpl.bands())
        for (const reports::ReportElement& e : b->elements)
            add(e.field);
    return fields;
}

} // namespace

PpDesigner::PpDesigner(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("ZEPHRA Contacts Report Writer"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    resize(1100, 760);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_bar = new QToolBar(this);
    m_bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_bar->addAction(QStringLiteral("Add Text"), this, [this] { addElement(reports::ReportElement::Kind::Text); });
    // "Add Field" makes a Text element too; the `true` flag makes addElement fill in a field
    // instead of literal text.
    m_bar->addAction(QStringLiteral("Add Field"), this, [this] { addElement(reports::ReportElement::Kind::Text, true); });
    m_bar->addAction(QStringLiteral("Add Rule"), this, [this] { addElement(reports::ReportElement::Kind::Rule); });
    m_bar->addAction(QStringLiteral("Delete"), this, &PpDesigner::deleteSelected);
    m_bar->addSeparator();
    m_bar->addAction(QStringLiteral("Preview"), this, &PpDesigner::preview);
    m_bar->addAction(QStringLiteral("Save"), this, &PpDesigner::save);
    m_bar->addAction(QStringLiteral("Close"), this, &QDialog::close);
    layout->addWidget(m_bar);

    auto* split = new QSplitter(this);
    auto* scroll = new QScrollArea(split);
    // The canvas has no parent here; setWidget hands it to the scroll area, which then owns it.
    m_canvas = new ReportDesignCanvas;
    scroll->setWidget(m_canvas);
    scroll->setBackgroundRole(QPalette::Dark);
    auto* panel = new QWidget(split);
    buildPanel(panel);
    split->addWidget(scroll);
    split->addWidget(panel);
    // Only the canvas side takes extra space when the dialog grows; the 780/320 split is just the
    // starting size.
    split->setStretchFactor(0, 1);
    split->setSizes({780, 320});
    layout->addWidget(split, 1);

    // A new selection only refills the panel, while a drag on the canvas also marks the template
    // modified, and the refill keeps the geometry boxes in step with the drag.
    connect(m_canvas, &ReportDesignCanvas::selectionChanged, this, &PpDesigner::loadProperties);
    connect(m_canvas, &ReportDesignCanvas::changed, this, [this] {
        loadProperties();
        markModified();
    });
}

void PpDesigner::buildPanel(QWidget* panel)
{
    auto* v = new QVBoxLayout(panel);
    auto* bandBox = new QGroupBox(QStringLiteral("Band"), panel);
    auto* bf = new QFormLayout(bandBox);
    m_bandLabel = new QLabel(bandBox);
    m_bandHeight = dsgSpin(bandBox, 300);
    m_bandVisible = new QCheckBox(QStringLiteral("Visible"), bandBox);
    bf->addRow(QStringLiteral("Band:"), m_bandLabel);
    bf->addRow(QStringLiteral("Height:"), m_bandHeight);
    bf->addRow(QString(), m_bandVisible);
    v->addWidget(bandBox);

    auto* elBox = new QGroupBox(QStringLiteral("Element"), panel);
    m_elementBox = elBox;
    auto* f = new QFormLayout(elBox);
    m_name = new QLineEdit(elBox);
    m_text = new QLineEdit(elBox);
    m_field = new QComboBox(elBox);
    m_field->setEditable(true);
    m_func = new QComboBox(elBox);
    // An empty first entry lets an element have no function.
    m_func->addItem(QString());
    m_func->addItems(reports::ReportFunctions::textNames());
    m_format = new QLineEdit(elBox);
    m_format->setPlaceholderText(QStringLiteral("###,##0.00 or dd/mm/yyyy"));
    m_size = new QDoubleSpinBox(elBox);
    m_size->setRange(4, 72);
    m_size->setSuffix(QStringLiteral(" pt"));
    m_bold = new QCheckBox(QStringLiteral("Bold"), elBox);
    m_align = new QComboBox(elBox);
    m_align->addItems({QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")});
    m_x = dsgSpin(elBox, 400);
    m_y = dsgSpin(elBox, 300);
    m_w = dsgSpin(elBox, 400);
    m_h = dsgSpin(elBox, 300);
    m_stretch = new QCheckBox(QStringLiteral("Stretch (multi-line)"), elBox);
    m_visible = new QCheckBox(QStringLiteral("Visible"), elBox);
    f->addRow(QStringLiteral("Name:"), m_name);
    f->addRow(QStringLiteral("Text:"), m_text);
    f->addRow(QStringLiteral("Field:"), m_field);
    f->addRow(QStringLiteral("Function:"), m_func);
    f->addRow(QStringLiteral("Format:"), m_format);
    f->addRow(QStringLiteral("Font size:"), m_size);
    f->addRow(QString(), m_bold);
    f->addRow(QStringLiteral("Alignment:"), m_align);
    f->addRow(QStringLiteral("Left:"), m_x);
    f->addRow(QStringLiteral("Top:"), m_y);
    f->addRow(QStringLiteral("Width:"), m_w);
    f->addRow(QStringLiteral("Height:"), m_h);
    f->addRow(QString(), m_stretch);
    f->addRow(QString(), m_visible);
    v->addWidget(elBox);
    v->addStretch(1);

    // Each signal writes the whole panel back, not just the changed widget, so every programmatic
    // fill of these widgets must happen with m_loading set.
    auto apply = [this] { applyProperties(); };
    for (QLineEdit* e : {m_name, m_text, m_format})
        connect(e, &QLineEdit::textEdited, this, apply);
    connect(m_field, &QComboBox::currentTextChanged, this, apply);
    connect(m_func, &QComboBox::currentTextChanged, this, apply);
    connect(m_align, &QComboBox::currentIndexChanged, this, apply);
    for (QDoubleSpinBox* s : {m_bandHeight, m_size, m_x, m_y, m_w, m_h})
        connect(s, &QDoubleSpinBox::valueChanged, this, apply);
    for (QCheckBox* c : {m_bandVisible, m_bold, m_stretch, m_visible})
        connect(c, &QCheckBox::toggled, this, apply);
}

void PpDesigner::setTemplate(const reports::ReportTemplate& tpl, const QString& path)
{
    // From here on the designer and canvas work on this copy; the caller's template is untouched,
    // and only save() writes the changes to `path`.
    m_tpl = tpl;
    m_path = path;
    m_modified = false;
    // Clearing and refilling the field combo emits currentTextChanged; without the guard,
    // applyProperties would overwrite the selected element with an empty field.
    m_loading = true;
    m_field->clear();
    // Index 0 is the blank "no field" entry, and addElement relies on index 1 being the first real
    // field.
    m_field->addItem(QString());
    m_field->addItems(dsgFieldsOf(m_tpl));
    m_loading = false;
    // The canvas resets its selection and emits selectionChanged, so loadProperties runs and
    // leaves the panel showing no band and a disabled element box.
    m_canvas->setTemplate(&m_tpl);
    setWindowTitle(QStringLiteral("ZEPHRA Contacts Report Writer - ") + QFileInfo(path).fileName());
}

bool PpDesigner::selectElement(const QString& name)
{
    return m_canvas->selectElement(name);
}

reports::ReportElement* PpDesigner::selectedElement() const
{
    return m_canvas->selectedElement();
}

void PpDesigner::loadProperties()
{
    m_loading = true;
    reports::ReportBand* band = m_canvas->selectedBand();
    // For a band named "top" the label reads the type name followed by " (top)"; an unnamed band
    // shows the type name alone, and no selection shows "(none)".
    m_bandLabel->setText(band ? reports::BandTypeName(band->type) + (band->name.isEmpty() ? QString() : QStringLiteral(" (") + band->name + QLatin1Char(')'))
                              : QStringLiteral("(none)"));
    m_bandHeight->setEnabled(band);
    m_bandVisible->setEnabled(band);
    if (band) {
        m_bandHeight->setValue(band->height);
        m_bandVisible->setChecked(band->visible);
    }
    const reports::ReportElement* e = m_canvas->selectedElement();
    m_elementBox->setEnabled(e);
    if (e) {
        m_name->setText(e->name);
        m_text->setText(e->text);
        // The combo is editable, so a field that is not in the list still shows as the edit text.
        m_field->setCurrentText(e->field);
        m_func->setCurrentText(e->func);
        m_format->setText(e->format);
        m_size->setValue(e->fontSize);
        m_bold->setChecked(e->bold);
        // The index and the Align enum are cast directly into each other, here and in
        // applyProperties, so the item order Left, Center, Right must match the enum.
        m_align->setCurrentIndex(int(e->align));
        m_x->setValue(e->x);
        m_y->setValue(e->y);
        m_w->setValue(e->w);
        m_h->setValue(e->h);
        m_stretch->setChecked(e->stretch);
        m_visible->setChecked(e->visible);
    }
    m_loading = false;
}

void PpDesigner::applyProperties()
{
    // Ignores signals caused by loadProperties itself or by setTemplate refilling the field list.
    if (m_loading)
        return;
    // The band is written back along with the element; its widgets were loaded from the same band,
    // so unchanged values are rewritten as they were.
    if (reports::ReportBand* band = m_canvas->selectedBand()) {
        band->height = m_bandHeight->value();
        band->visible = m_bandVisible->isChecked();
    }
    if (reports::ReportElement* e = m_canvas->selectedElement()) {
        e->name = m_name->text();
        e->text = m_text->text();
        e->field = m_field->currentText();
        e->func = m_func->currentText();
        e->format = m_format->text();
        e->fontSize = m_size->value();
        e->bold = m_bold->isChecked();
        e->align = reports::ReportElement::Align(m_align->currentIndex());
        e->x = m_x->value();
        e->y = m_y->value();
        e->w = m_w->value();
        e->h = m_h->value();
        e->stretch = m_stretch->isChecked();
        e->visible = m_visible->isChecked();
    }
    // A new band height or element size can change the canvas size hint, so the canvas is resized
    // so the scroll area covers the whole design.
    m_canvas->updateGeometry();
    m_canvas->resize(m_canvas->sizeHint());
    m_canvas->update();
    markModified();
}

void PpDesigner::markModified()
{
    m_modified = true;
}

void PpDesigner::addElement(reports::ReportElement::Kind kind, bool field)
{
    reports::ReportBand* band = m_canvas->selectedBand();
    // With no band selected, the new element goes into the detail band, and that band is selected
    // first so the final select below has a valid band.
    if (!band) {
        band = &m_tpl.detail;
        m_canvas->select(int(m_tpl.bands().indexOf(band)), -1);
    }
    reports::ReportElement e;
    e.kind = kind;
    if (kind == reports::ReportElement::Kind::Rule) {
        e.w = 50;
        e.h = 0;
    } else if (field) {
        // Uses the first real field from the list, or no field when the template prints none.
        e.field = m_field->count() > 1 ? m_field->itemText(1) : QString();
    } else {
        e.text = QStringLiteral("Text");
    }
    // Counting starts at the band's element count plus one and rises until the template has
    // nothing under that name; a band with two elements and "label3" already used elsewhere gets
    // "label4".
    int n = int(band->elements.size()) + 1;
    const QString prefix = kind == reports::ReportElement::Kind::Rule ? QStringLiteral("rule") : field ? QStringLiteral("field")
                                                                                                         : QStringLiteral("label");
    while (m_tpl.element(prefix + QString::number(n)))
        ++n;
    e.name = prefix + QString::number(n);
    // The element is appended before selecting, so elements.size() - 1 is its index; the select
    // emits selectionChanged and fills the panel with it.
    band->elements << e;
    const int bandIndex = int(m_tpl.bands().indexOf(band));
    m_canvas->select(bandIndex, int(band->elements.size()) - 1);
    markModified();
}

void PpDesigner::deleteSelected()
{
    reports::ReportBand* band = m_canvas->selectedBand();
    reports::ReportElement* e = m_canvas->selectedElement();
    if (!band || !e)
        return;
    const int bandIndex = int(m_tpl.bands().indexOf(band));
    // The element's index comes from its address minus the start of the band's element storage;
    // afterwards only the band stays selected, because the old element index no longer applies.
    band->elements.removeAt(e - band->elements.data());
    m_canvas->select(bandIndex, -1);
    markModified();
}

bool PpDesigner::save()
{
    QString error;
    // On failure m_modified stays set, so closing the dialog will ask again.
    if (!reports::TemplateXml::save(m_path, m_tpl, &error)) {
        ShowMessageKind(error, QStringLiteral("error"));
        return false;
    }
    m_modified = false;
    return true;
}

void PpDesigner::preview()
{
    // Sample rows: three groups of two rows, every field showing its own name.
    QList<QVariantMap> rows;
    const QStringList fields = dsgFieldsOf(m_tpl);
    for (int i = 0; i < 6; ++i) {
        QVariantMap row;
        for (const QString& f : fields)
            row.insert(f, f + QLatin1Char(' ') + QString::number(i / 2 + 1));
        rows << row;
    }
    reports::ReportParams params;
    params.title = QStringLiteral("Report Title");
    params.companyName = QStringLiteral("Company Name");
    FrmMyprevue preview(this);
    // The preview is shown before generating and only entered modally if it is still visible
    // afterwards.
    preview.show();
    preview.generate(m_tpl, rows, params);
    if (preview.isVisible())
        preview.exec();
}

void PpDesigner::closeEvent(QCloseEvent* event)
{
    // The question appears only when there are changes; a save is attempted only on Yes, and the
    // close is refused only if that save fails, so No closes without saving.
    if (m_modified &&
        ShowMessageKind(QStringLiteral("Save changes to ") + QFileInfo(m_path).fileName() + QLatin1Char('?'),
                        QStringLiteral("confirm")) == QMessageBox::Yes &&
        !save()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace zephra::gui
