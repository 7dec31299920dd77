// "Display All Flash ID": the six flash-ID bytes of every CE (rows) of channels 0 to 3 (boxes),
// as the flash information reply the SSD Information dialog read holds them. No drive access.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>

class QLabel;
class QPlainTextEdit;

class CDisplayAllFlashIDDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDisplayAllFlashIDDlg(QWidget* parent = nullptr);

    // Copies the 1024-byte reply (the caller keeps its buffer), shows it and runs modally.
    int DoModalWithFlashID(const uint8_t* reply1024);
    // The copy and the boxes without running modally (DoModalWithFlashID's first half).
    void LoadFlashID(const uint8_t* reply1024);
    void ShowFlashIDs();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Puts each "CE n" label beside the line of its IDs in the boxes.
    void PlaceCeLabels();

    std::array<uint8_t, 1024> reply_{};
    std::array<QPlainTextEdit*, 4> channels_{};
    QWidget* ceColumn_ = nullptr;
    std::array<QLabel*, 8> ceLabels_{};
};
