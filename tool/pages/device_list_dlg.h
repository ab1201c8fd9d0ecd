#pragma once
// The list editor: a two-column table of IDs with a remove button per row and an add row
// at the bottom. The caller runs it modally over a copy of a list and takes the result
// only when it was applied.

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QMetaType>
#include <QPushButton>

class QLabel;
class QTableWidget;
class QTableWidgetItem;

// Payload of a cell button. type: 0 = the add row's button, 1 = a removable row's button;
// item: column 0 of the button's row; id: the row's text when the button was made.
struct CellBtnData
{
    int type = 0;
    QTableWidgetItem *item = nullptr;
    QByteArray id;
};
Q_DECLARE_METATYPE(CellBtnData)

class QCellPushButton : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QCellPushButton)

public:
    explicit QCellPushButton(const CellBtnData &btnData, QWidget *parent = nullptr);
    const CellBtnData &cellData() const { return m_data; }

signals:
    void signalCellBtnClicked(CellBtnData btnData);

public slots:
    void slotBtnClicked();

private:
    CellBtnData m_data;
};

class CDeviceListDlg final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CDeviceListDlg)

public:
    CDeviceListDlg(const QList<QByteArray> &ids, const QString &title, QWidget *parent = nullptr);

    // The list being edited; replaced by the table's rows when the dialog is applied.
    const QList<QByteArray> &idList() const { return m_ids; }
    QTableWidget *table() const { return m_table; }

public slots:
    void slotCellBtnClicked(CellBtnData btnData);
    void slotApplyBtnClicked();

private:
    void setupUi();
    // Inserts a row at position (-1: at the end); type as in CellBtnData.
    void addRow(const QByteArray &id, int type, int position);

    QList<QByteArray> m_ids;
    QTableWidget *m_table = nullptr;
    QWidget *m_layoutWidget = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QLabel *m_label = nullptr;
};
