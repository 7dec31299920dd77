// "Duplicate Data": a modeless window beside the engineering window that shows a copy of a
// data buffer in its own hex view, opened scrolled to a chosen line.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>

class CHexEdit;
class QLabel;

class CDuplicateDataDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDuplicateDataDlg(QWidget* parent = nullptr);

    // Shows length bytes of data (copied), the view's first line at line (16 bytes a line),
    // every column on, drawn at once.
    void LoadData(const uint8_t* data, int length, int line);
    // Ends the dialog; the window calls it when it goes.
    void Close();

    CHexEdit* HexView() const { return m_HexView; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Puts each byte number over its byte's two digits in the view's hex column.
    void PlaceCaptions();

    QWidget* m_Caption = nullptr;
    std::array<QLabel*, 16> m_Columns{};
    CHexEdit* m_HexView = nullptr;
};
