/*
 * Moves text between single widgets and the operator. Loads read a value with CfgGetValue and
 * change the widget only when that succeeds. Saves turn the widget's state into text for
 * CfgSetValue. The list functions go through CfgReadListText, CfgReadListItems, CfgReadList and
 * CfgSaveList. toQt and fromQt convert between the operator's byte strings and QString with the
 * locale codec.
 */
#include "cfg_widget_bindings.h"

#include "dbclk_line_edit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QVariant>

namespace
{
QString toQt(const std::string &text)
{
    // The explicit size makes every byte of the string count, not just those before a NUL.
    return QString::fromLocal8Bit(text.data(), static_cast<int>(text.size()));
}

std::string fromQt(const QString &text)
{
    return text.toLocal8Bit().toStdString();
}

bool hasSection(ICfgFileOperator *op, const std::string &section)
{
    // A null operator counts as a missing section.
    return op != nullptr && op->FindSection(section) != nullptr;
}
} // namespace

bool CfgLoadLineEdit(ICfgFileOperator *op, const std::string &section, const std::string &key,
                     QLineEdit *edit)
{
    std::string value;
    // On any failure the widget keeps the state it had.
    if (edit == nullptr || !CfgGetValue(op, section, key, value)) {
        return false;
    }
    edit->setText(toQt(value));
    // Long values show their beginning.
    edit->setCursorPosition(0);
    return true;
}

bool CfgSaveLineEdit(ICfgFileOperator *op, const std::string &section, const std::string &key,
                     const QLineEdit *edit)
{
    if (edit == nullptr) {
        return false;
    }
    return CfgSetValue(op, section, key, fromQt(edit->text()));
}

bool CfgLoadRadioPair(ICfgFileOperator *op, const std::string &section, const std::string &key,
                      QAbstractButton *first, QAbstractButton *second)
{
    std::string value;
    if (first == nullptr || second == nullptr || !CfgGetValue(op, section, key, value)) {
        return false;
    }
    // Only a value read as 1 checks first. "0", "2" or anything else read otherwise checks second.
    if (CfgValueToInt(value) == 1) {
        first->setChecked(true);
    } else {
        second->setChecked(true);
    }
    return true;
}

bool CfgLoadPairByText(ICfgFileOperator *op, const std::string &section, const std::string &key,
                       QAbstractButton *first, QAbstractButton *second, const std::string &text)
{
    std::string value;
    if (first == nullptr || second == nullptr || !CfgGetValue(op, section, key, value)) {
        return false;
    }
    if (value == text) {
        first->setChecked(true);
    } else {
        second->setChecked(true);
    }
    return true;
}

bool CfgLoadSpinBox(ICfgFileOperator *op, const std::string &section, const std::string &key, QSpinBox *spin)
{
    std::string value;
    if (spin == nullptr || !CfgGetValue(op, section, key, value)) {
        return false;
    }
    // QSpinBox::setValue clamps to the box's range, so a stored 500 in a 0 to 100 box shows 100.
    spin->setValue(CfgValueToInt(value));
    return true;
}

bool CfgSaveSpinBox(ICfgFileOperator *op, const std::string &section, const std::string &key,
                    const QSpinBox *spin)
{
    if (spin == nullptr) {
        return false;
    }
    return CfgSetValue(op, section, key, fromQt(spin->text()));
}

bool CfgSaveCombo(ICfgFileOperator *op, const std::string &section, const std::string &key,
                  const QComboBox *combo)
{
    // currentIndex() is -1 for an empty combo box or one with nothing selected.
    if (combo == nullptr || combo->currentIndex() < 0) {
        return false;
    }
    // The item data is nData from CfgFillCombo or the entry index from CfgLoadListCombo. An item
    // holding 3 is saved as "3".
    return CfgSetValue(op, section, key, std::to_string(combo->currentData().toInt()));
}

bool CfgFillCombo(const CfgKeyTable &items, QComboBox *combo, bool clearFirst)
{
    if (combo == nullptr) {
        return false;
    }
    if (clearFirst) {
        combo->clear();
    }
    for (const auto &entry : items) {
        // This nData is what CfgSaveCombo later writes back.
        combo->addItem(toQt(entry.first), entry.second.nData);
    }
    return true;
}

bool CfgLoadListText(ICfgFileOperator *op, const std::string &section, QLineEdit *edit, CfgTextFilter filter)
{
    if (edit == nullptr || !hasSection(op, section)) {
        return false;
    }
    std::string text;
    bool hasEntryNum = false;
    if (!CfgReadListText(op, section, filter, text, &hasEntryNum)) {
        return false;
    }
    // Without "EntryNum" the call still succeeds, but the line edit is left alone.
    if (hasEntryNum) {
        edit->setText(toQt(text));
        edit->setCursorPosition(0);
    }
    return true;
}

bool CfgLoadListCombo(ICfgFileOperator *op, const std::string &section, QComboBox *combo, bool clearFirst,
                      CfgTextFilter filter)
{
    if (combo == nullptr || !hasSection(op, section)) {
        return false;
    }
    if (clearFirst) {
        combo->clear();
    }
    std::vector<TCfgListItem> items;
    if (!CfgReadListItems(op, section, filter, items)) {
        return false;
    }
    for (const TCfgListItem &item : items) {
        // The entry's index becomes the item data, which CfgSaveCombo writes back.
        combo->addItem(toQt(item.strText), item.nIndex);
    }
    return true;
}

bool CfgLoadListEdit(ICfgFileOperator *op, const std::string &section, QDBClkLineEdit *edit,
                     QList<QByteArray> &out)
{
    // Cleared first, so every early return leaves the page with an empty list.
    out.clear();
    if (op == nullptr || edit == nullptr) {
        return false;
    }
    CfgTextList values;
    bool hasEntryNum = false;
    if (!CfgReadList(op, section, values, &hasEntryNum) || !hasEntryNum) {
        // A failed read and a missing "EntryNum" both count as success, so the page gets an empty
        // list and the widget keeps its text.
        return true;
    }
    for (const std::string &value : values) {
        out.append(QByteArray(value.data(), static_cast<int>(value.size())));
    }
    // The widget keeps its own copy, separate from the page's list in out.
    edit->showList(out);
    return true;
}

bool CfgSaveList(ICfgFileOperator *op, const std::string &section, const QList<QByteArray> &values)
{
    CfgTextList texts;
    texts.reserve(static_cast<size_t>(values.size()));
    for (const QByteArray &value : values) {
        texts.push_back(value.toStdString());
    }
    // texts is a CfgTextList, so this calls the cfg_binding.h overload rather than this function
    // again.
    return CfgSaveList(op, section, texts);
}

namespace tool_pages
{
bool saveRadioPair(ICfgFileOperator *op, const std::string &section, const std::string &key,
                   const QAbstractButton *first, const char *yesText, const char *noText)
{
    if (first == nullptr) {
        return false;
    }
    // The page chooses the texts. The first page passes "1" and "0".
    return CfgSetValue(op, section, key, first->isChecked() ? yesText : noText);
}

bool loadChannelBits(ICfgFileOperator *op, const std::string &section, const std::string &key,
                     QCheckBox *audio, QCheckBox *alarm)
{
    std::string value;
    if (audio == nullptr || alarm == nullptr || !CfgGetValue(op, section, key, value)) {
        return false;
    }
    // Bit 1 is audio and bit 2 is alarm. A value of 3 checks both, 2 checks only alarm, and higher
    // bits are ignored.
    const int bits = CfgValueToInt(value);
    audio->setChecked((bits & 1) != 0);
    alarm->setChecked((bits & 2) != 0);
    return true;
}

bool saveChannelBits(ICfgFileOperator *op, const std::string &section, const std::string &key,
                     const QCheckBox *audio, const QCheckBox *alarm)
{
    if (audio == nullptr || alarm == nullptr) {
        return false;
    }
    // The inverse of loadChannelBits. Audio only gives "1", and both give "3".
    const int bits = (audio->isChecked() ? 1 : 0) + (alarm->isChecked() ? 2 : 0);
    return CfgSetValue(op, section, key, std::to_string(bits));
}
} // namespace tool_pages
