// The frame's tab control: decides the page set from the mode switches when it is built,
// creates the pages once and refreshes a page when a click makes its tab current.
#pragma once

#include <QTabWidget>
#include <cstdint>

#include "app/app_startup.h"

// The page of a slot (parented by the caller), or nullptr while that slot's page is not built.
QWidget* CreatePageFor(int slot);

class CMainTabCtrl : public QTabWidget {
    Q_OBJECT
public:
    explicit CMainTabCtrl(QWidget* parent = nullptr);
    ~CMainTabCtrl() override;

    // Creates a tab and page for every enabled slot whose page is built, in slot order, and
    // runs each page's initialisation; false when a page's initialisation ended the station.
    bool CreatePages(int height);
    void LayoutPages(int height);

    int PageCount() const { return pageCount_; }  // enabled slots
    int SlotEnabled(int slot) const { return slot >= 0 && slot < kPageSlots && flags_[slot]; }
    int PageKindAt(int position) const;  // 0xFF where no tab exists
    QWidget* PageAt(int position) const;
    int CurrentPosition() const { return current_; }
    // How many times a tab switch refreshed a page (tests).
    int RefreshCount() const { return refreshes_; }

protected:
    // Only a click on a tab switches pages, never a key.
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void OnTabChanged(int position);

private:
    void RefreshPage(int kind);
    // The production page's hook for a new selection of its configuration list.
    void HandOverConfigSelection();
    template <class Page>
    Page* FindPage() const;

    int flags_[kPageSlots] = {};
    QWidget* pages_[kPageSlots] = {};
    uint8_t kinds_[kPageSlots];
    int current_ = 0;
    int pageCount_ = 0;
    int refreshes_ = 0;
};
