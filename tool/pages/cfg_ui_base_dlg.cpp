/*
 * Holds the behaviour every settings page shares, plus free helpers for validators and list
 * editing. Closing a page writes its widgets into the operator, and Escape is kept from the
 * dialog. Each list line edit's values live in listValues under the edit's index. editList copies
 * that list, lets CDeviceListDlg edit the copy, and only on acceptance writes it back and redraws
 * the edit through refreshListEdit.
 */
#include "cfg_ui_base_dlg.h"

#include "dbclk_line_edit.h"
#include "device_list_dlg.h"

#include <QCloseEvent>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

CCfgUIBaseDlg::CCfgUIBaseDlg(ICfgFileOperator *cfgOperator, QWidget *parent)
    : QDialog(parent), m_operator(cfgOperator)
{
}

void CCfgUIBaseDlg::closeEvent(QCloseEvent *event)
{
    // Saving comes before the base handler so every close, whatever its cause, leaves the page's
    // current values in the operator.
    saveConfig();
    QDialog::closeEvent(event);
}

void CCfgUIBaseDlg::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Cancel)) {
        // The ignored key goes on to the parent widget and never reaches QDialog::keyPressEvent.
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CCfgUIBaseDlg::refreshListEdit(QDBClkLineEdit *edit)
{
    if (edit == nullptr) {
        return;
    }
    QString text;
    // value() yields an empty list for an unregistered index, giving empty text. Values "A" and
    // "B" give "A;B;".
    for (const QByteArray &value : listValues.value(edit->listIndex)) {
        text += QString::fromLocal8Bit(value);
        text += QLatin1Char(';');
    }
    edit->setText(text);
    edit->setCursorPosition(0);
}

void CCfgUIBaseDlg::editList(QDBClkLineEdit *edit)
{
    if (edit == nullptr) {
        return;
    }
    // A copy, so a cancelled editor leaves listValues untouched.
    QList<QByteArray> values = listValues.value(edit->listIndex);
    if (openListDialog(edit, this, values)) {
        listValues[edit->listIndex] = values;
        refreshListEdit(edit);
    }
}

void CCfgUIBaseDlg::registerListEdit(int index, QDBClkLineEdit *edit, const QString &title)
{
    // insert replaces any earlier entry, so registering an index again resets its list to empty.
    listValues.insert(index, QList<QByteArray>());
    listEdits.insert(index, edit);
    edit->listTitle = title;
}

void setIntValidator(QLineEdit *edit, int minimum, int maximum, QObject *parent)
{
    if (edit == nullptr) {
        return;
    }
    // The validator is a child of parent, which deletes it.
    edit->setValidator(new QIntValidator(minimum, maximum, parent));
}

void setIpValidator(QLineEdit *edit, QObject *parent)
{
    if (edit == nullptr) {
        return;
    }
    // The validator anchors the pattern, so only a whole address is acceptable.
    const QRegularExpression pattern(
        QStringLiteral("((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)"));
    edit->setValidator(new QRegularExpressionValidator(pattern, parent));
}

void setListEditReadOnly(QDBClkLineEdit *edit, QWidget *page)
{
    Q_UNUSED(page);
    if (edit == nullptr) {
        return;
    }
    edit->setReadOnly(true);
    edit->setToolTip(QObject::tr("双击编辑列表"));
}

bool openListDialog(QDBClkLineEdit *edit, QWidget *page, QList<QByteArray> &values)
{
    // A modal editor on the stack, gone when the function returns.
    CDeviceListDlg dialog(values, edit != nullptr ? edit->listTitle : QString(), page);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    values = dialog.idList();
    return true;
}
