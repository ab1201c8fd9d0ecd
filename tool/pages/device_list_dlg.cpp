/*
 * Edits a list of IDs in a two-column table of ID cells and button cells. Each ID row has an
 * editable cell and a remove button. A last, read-only row has an add button. Each button carries
 * CellBtnData with its row type and cell item. slotCellBtnClicked finds the current row from that
 * item, then removes the row or inserts a new one above the add row. OK collects every row but the
 * last into m_ids, which idList returns.
 */
#include "device_list_dlg.h"

#include "tool_resources.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QTableWidget>

QCellPushButton::QCellPushButton(const CellBtnData &btnData, QWidget *parent)
    : QPushButton(parent), m_data(btnData)
{
    // Forwards the click with the button's own data so the dialog knows which row is meant.
    connect(this, &QPushButton::clicked, this, &QCellPushButton::slotBtnClicked);
}

void QCellPushButton::slotBtnClicked()
{
    emit signalCellBtnClicked(m_data);
}

CDeviceListDlg::CDeviceListDlg(const QList<QByteArray> &ids, const QString &title, QWidget *parent)
    : QDialog(parent), m_ids(ids)
{
    // Registers CellBtnData with the meta-type system so it can travel by value in signal
    // arguments.
    qRegisterMetaType<CellBtnData>("CellBtnData");
    setupUi();
    // Runs after setupUi, so the caller's title, even an empty one, replaces the default.
    setWindowTitle(title);
    for (const QByteArray &id : m_ids) {
        addRow(id, 1, -1);
    }
    // The add row goes last, after every ID row.
    addRow(QByteArray(), 0, -1);
}

void CDeviceListDlg::setupUi()
{
    setObjectName(QStringLiteral("deviceidlist"));
    resize(374, 335);
    setWindowTitle(tr("设备列表"));

    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("devicetable"));
    // Placed by fixed geometry with no layout, matching the fixed size set below.
    m_table->setGeometry(0, 0, 375, 296);
    m_table->setColumnCount(2);
    m_table->setHorizontalHeaderLabels({tr("ID(格式:20位域国标ID)"), tr("操作")});
    m_table->horizontalHeader()->setSectionsClickable(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setVisible(true);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->verticalHeader()->setDefaultSectionSize(20);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setShowGrid(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setColumnWidth(0, 290);
    m_table->setColumnWidth(1, 15);

    m_layoutWidget = new QWidget(this);
    m_layoutWidget->setObjectName(QStringLiteral("layoutWidget"));
    m_layoutWidget->setGeometry(195, 302, 170, 27);
    auto *buttons = new QHBoxLayout(m_layoutWidget);
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->setContentsMargins(0, 0, 0, 0);
    m_okButton = new QPushButton(tr("确定"), m_layoutWidget);
    m_okButton->setObjectName(QStringLiteral("pBtn_OK"));
    m_cancelButton = new QPushButton(tr("取消"), m_layoutWidget);
    m_cancelButton->setObjectName(QStringLiteral("pbtn_Cancel"));
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);

    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setGeometry(10, 302, 170, 27);

    connect(m_okButton, &QPushButton::clicked, this, &CDeviceListDlg::slotApplyBtnClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    setFixedSize(375, 335);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                     Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint));
}

void CDeviceListDlg::addRow(const QByteArray &id, int type, int position)
{
    // A negative position appends. Otherwise the new row goes in before that row: inserting at 2
    // in a three-row table pushes the old row 2 to 3.
    const int row = position < 0 ? m_table->rowCount() : position;
    m_table->insertRow(row);

    auto *item = new QTableWidgetItem(QString::fromLocal8Bit(id));
    // ID rows (type 1) are editable and the add row (type 0) is not.
    if (type == 1) {
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    } else {
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    }
    m_table->setItem(row, 0, item);

    CellBtnData btnData;
    btnData.type = type;
    // The item is stored rather than a row number, because inserts and removals shift rows.
    btnData.item = item;
    btnData.id = id;
    auto *button = new QCellPushButton(btnData, m_table);
    button->setIcon(
        QIcon(toolResourcePath(type == 1 ? QStringLiteral("remove.bmp") : QStringLiteral("add.bmp"))));
    connect(button, &QCellPushButton::signalCellBtnClicked, this, &CDeviceListDlg::slotCellBtnClicked);
    m_table->setCellWidget(row, 1, button);

    m_table->selectRow(row);
}

void CDeviceListDlg::slotCellBtnClicked(CellBtnData btnData)
{
    if (btnData.item == nullptr) {
        return;
    }
    // The row is looked up at click time. It is -1 if the item is no longer in the table.
    const int row = m_table->row(btnData.item);
    if (row < 0) {
        return;
    }
    if (btnData.type == 1) {
        // The view deletes the row's button later, so removing it from its own click is safe.
        m_table->removeRow(row);
    } else {
        // The new row takes the add row's place and pushes it down, so the add row stays last.
        addRow(tr("双击输入设备ID").toLocal8Bit(), 1, row);
    }
}

void CDeviceListDlg::slotApplyBtnClicked()
{
    QList<QByteArray> taken;
    // The last row is the add row and is never part of the result.
    for (int row = 0; row < m_table->rowCount() - 1; ++row) {
        const QTableWidgetItem *item = m_table->item(row, 0);
        const QString text = item != nullptr ? item->text() : QString();
        // An empty ID stops the apply. Row 2 empty shows "第2行设备ID为空，请检查", and the dialog stays
        // open with m_ids unchanged.
        if (text.isEmpty()) {
            QMessageBox::information(this, tr("提示"),
                                     tr("第") + QString::number(row + 1) + tr("行设备ID为空，请检查"),
                                     QMessageBox::Yes);
            return;
        }
        taken.append(text.toLocal8Bit());
    }
    // m_ids changes only when every row has text.
    m_ids = taken;
    accept();
}
