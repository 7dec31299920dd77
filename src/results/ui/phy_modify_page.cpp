/*
 * Lets the user read or write a register of the drive chosen in the port combo. A button handler
 * copies the address, value and port out of the widgets on the UI thread, then hands m_Runner a
 * lambda that works on those copies in a worker thread. The runner disables the page meanwhile, so
 * a second action can't start from its buttons. A read brings its result back through a shared
 * struct, which a second lambda shows on the UI thread.
 */
#include "results/ui/phy_modify_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <memory>

#include "results/phy_modify.h"
#include "results/ui/port_selector.h"
#include "results/ui/result_action.h"
#include "results/ui/result_list.h"

namespace {

// The port selector: the ports of the latest scan each time it drops down, the first selected.
class DropDownPortCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    // The refill comes first so that the popup opens on the new list. It empties the combo and
    // selects the first port, so an earlier choice is lost even if the user closes the list
    // without picking.
    void showPopup() override {
        FillPortSelector(this, PortSelectorVariant::kPhyModify);
        QComboBox::showPopup();
    }
};

QLineEdit* HexField(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(4);
    // The pattern also accepts an empty field, so the handlers can pass on an empty string.
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,4}")), edit));
    edit->setMaximumWidth(80);
    return edit;
}

}  // namespace

CPhyModifyPage::CPhyModifyPage(QWidget* parent)
    : QWidget(parent), m_Runner(new ResultActionRunner(this)) {
    setObjectName(QStringLiteral("phyModifyPage"));
    setFont(QFont(QStringLiteral("Arial"), 10));

    m_ComboPort = new DropDownPortCombo(this);
    m_ComboPort->setObjectName(QStringLiteral("comboPort"));
    m_ComboPort->setMinimumWidth(140);
    m_Address = HexField(this, "editAddress");
    m_Value = HexField(this, "editValue");
    auto* read = new QPushButton(QStringLiteral("Read"), this);
    read->setObjectName(QStringLiteral("buttonRead"));
    read->setAutoDefault(false);
    connect(read, &QPushButton::clicked, this, &CPhyModifyPage::OnButtonRead);
    auto* write = new QPushButton(QStringLiteral("Write"), this);
    write->setObjectName(QStringLiteral("buttonWrite"));
    write->setAutoDefault(false);
    connect(write, &QPushButton::clicked, this, &CPhyModifyPage::OnButtonWrite);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("DISK"), this), 0, 0);
    grid->addWidget(m_ComboPort, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Address"), this), 1, 0);
    grid->addWidget(m_Address, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("( Hex ) / 2Bytes"), this), 1, 2);
    grid->addWidget(read, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("DATA "), this), 2, 0);
    grid->addWidget(m_Value, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("( Hex ) / 2Bytes"), this), 2, 2);
    grid->addWidget(write, 2, 3);
    grid->setColumnStretch(4, 1);
    grid->setRowStretch(3, 1);
}

// The runner is a child of the page, so the base destructor deletes it, and it waits there for a
// running worker to end.
CPhyModifyPage::~CPhyModifyPage() = default;

bool CPhyModifyPage::Busy() const { return m_Runner->Busy(); }

void CPhyModifyPage::OnButtonRead() {
    const std::string address = m_Address->text().toStdString();
    // Cleared before the read starts, so a failed read leaves the field empty instead of showing
    // an older value.
    m_Value->clear();
    const int port = SelectedPort(m_ComboPort, PortReadBack::kSelectedText);
    struct Read {
        int ok = 0;
        uint16_t value = 0;
    };
    // Both lambdas outlive this call, so they share ownership of the result. The worker fills it
    // before the second lambda is posted, so no lock is needed.
    auto read = std::make_shared<Read>();
    m_Runner->Start(
        [port, address, read] { read->ok = ReadPhyRegister(port, address, &read->value); },
        [this, read] {
            // The digits are not padded: 0x00AF shows as "AF" and zero as "0".
            if (read->ok) m_Value->setText(QString::number(read->value, 16).toUpper());
        });
}

void CPhyModifyPage::OnButtonWrite() {
    const std::string address = m_Address->text().toStdString();
    const std::string value = m_Value->text().toStdString();
    const int port = SelectedPort(m_ComboPort, PortReadBack::kSelectedText);
    m_Runner->Start([port, address, value] { WritePhyRegister(port, address, value); });
}

void CPhyModifyPage::keyPressEvent(QKeyEvent* event) {
    if (!SwallowPageKey(event)) QWidget::keyPressEvent(event);
}
