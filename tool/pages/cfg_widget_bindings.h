#pragma once
// Widget binding operations: they move text between one widget and the operator through the
// text-level operations of libpyxcfg (cfg_binding.h). Values are byte strings in the locale's
// code set; Qt strings are made from them with the locale codec, which start-up sets to the
// system locale's codec.
//
// Each finds the section with FindSection and does nothing (result false) if the operator,
// the widget or the section is missing; a load from a missing key leaves the widget in the
// state initWidgets() gave it. GUI thread only.

#include <QByteArray>
#include <QList>

#include <string>

#include "cfg_binding.h"
#include "cfg_file_operator.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDBClkLineEdit;
class QLineEdit;
class QSpinBox;

bool CfgLoadLineEdit(ICfgFileOperator *op, const std::string &section, const std::string &key,
                     QLineEdit *edit);
bool CfgSaveLineEdit(ICfgFileOperator *op, const std::string &section, const std::string &key,
                     const QLineEdit *edit);

// Checks first when the value read as a decimal integer is 1, else second.
bool CfgLoadRadioPair(ICfgFileOperator *op, const std::string &section, const std::string &key,
                      QAbstractButton *first, QAbstractButton *second);
// Checks first when the value equals text exactly (case-sensitive), else second.
bool CfgLoadPairByText(ICfgFileOperator *op, const std::string &section, const std::string &key,
                       QAbstractButton *first, QAbstractButton *second, const std::string &text);

// The spin box brings a value outside its range (also an empty value, read as 0) into range.
bool CfgLoadSpinBox(ICfgFileOperator *op, const std::string &section, const std::string &key, QSpinBox *spin);
// Saves the displayed text.
bool CfgSaveSpinBox(ICfgFileOperator *op, const std::string &section, const std::string &key,
                    const QSpinBox *spin);

// Saves the current item's integer data as decimal text. With no current item nothing is
// written (false), so a value that named no item survives unchanged.
bool CfgSaveCombo(ICfgFileOperator *op, const std::string &section, const std::string &key,
                  const QComboBox *combo);
// Optionally clears the combo box, then appends one item per entry of items in map order:
// the entry's name as text and its nData as item data.
bool CfgFillCombo(const CfgKeyTable &items, QComboBox *combo, bool clearFirst);

// Text of the existing entries the filter accepts, each in its filtered form and followed by
// ";". Without "EntryNum" the line edit keeps its text.
bool CfgLoadListText(ICfgFileOperator *op, const std::string &section, QLineEdit *edit, CfgTextFilter filter);
// Optionally clears the combo box, then one item per existing entry i (filtered text when the
// filter accepts it, else the whole entry) with item data i.
bool CfgLoadListCombo(ICfgFileOperator *op, const std::string &section, QComboBox *combo, bool clearFirst,
                      CfgTextFilter filter);
// out = the existing entries in index order, shown by the list line edit (showList). True
// whenever operator and widget are given; without "EntryNum" out stays empty and the widget
// unchanged.
bool CfgLoadListEdit(ICfgFileOperator *op, const std::string &section, QDBClkLineEdit *edit,
                     QList<QByteArray> &out);
// CfgSaveList over the page's list of byte strings.
bool CfgSaveList(ICfgFileOperator *op, const std::string &section, const QList<QByteArray> &values);

namespace tool_pages
{
// A yes/no pair saved by its page: yesText when first is checked, else noText.
bool saveRadioPair(ICfgFileOperator *op, const std::string &section, const std::string &key,
                   const QAbstractButton *first, const char *yesText, const char *noText);
// A bits value: 1 checks the audio box, 2 the alarm box; only when the key is present.
bool loadChannelBits(ICfgFileOperator *op, const std::string &section, const std::string &key,
                     QCheckBox *audio, QCheckBox *alarm);
// Saves (1 if audio checked) + (2 if alarm checked) as decimal text.
bool saveChannelBits(ICfgFileOperator *op, const std::string &section, const std::string &key,
                     const QCheckBox *audio, const QCheckBox *alarm);
} // namespace tool_pages
