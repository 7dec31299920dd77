// Storage backends that pass every call on to another one (the bench): a test derives from them
// and changes only what its case needs (a pause on the first command, a refused lock, a backend
// that describes no disk).
#pragma once

#include <memory>
#include <string>

#include "platform/storage.h"

namespace mptest {

class ForwardingDevice : public mp::StorageDevice {
public:
    explicit ForwardingDevice(std::unique_ptr<mp::StorageDevice> inner)
        : inner_(std::move(inner)) {}
    void Scsi(const mp::ScsiRequest& q, mp::ScsiResult* r) override { inner_->Scsi(q, r); }
    void Ata(const mp::AtaRequest& q, mp::AtaResult* r) override { inner_->Ata(q, r); }
    bool Lock() override { return inner_->Lock(); }
    bool Unlock() override { return inner_->Unlock(); }
    bool Dismount() override { return inner_->Dismount(); }
    bool IsMounted() override { return inner_->IsMounted(); }
    bool QueryDescriptor(mp::StorageDescriptor* out) override {
        return inner_->QueryDescriptor(out);
    }
    int DeviceNumber() override { return inner_->DeviceNumber(); }
    mp::SenseInfo LastSense() override { return inner_->LastSense(); }
    bool Describe(mp::DiskDescription* out) override { return inner_->Describe(out); }

protected:
    std::unique_ptr<mp::StorageDevice> inner_;
};

class ForwardingStorage : public mp::StorageSystem {
public:
    explicit ForwardingStorage(mp::StorageSystem* inner) : inner_(inner) {}
    std::unique_ptr<mp::StorageDevice> Open(const std::string& path, uint32_t* error) override {
        auto device = inner_->Open(path, error);
        return device ? Wrap(std::move(device)) : nullptr;
    }
    int DeviceNumberOfPath(const std::string& p) override { return inner_->DeviceNumberOfPath(p); }
    int DriveTypeOfLetter(char l) override { return inner_->DriveTypeOfLetter(l); }
    char SystemLetter() override { return inner_->SystemLetter(); }
    char LetterOfFolder(const std::string& f) override { return inner_->LetterOfFolder(f); }
    bool DescribeDisk(int number, mp::DiskDescription* out) override {
        return inner_->DescribeDisk(number, out);
    }

protected:
    // The device handed out for one the inner backend opened.
    virtual std::unique_ptr<mp::StorageDevice> Wrap(std::unique_ptr<mp::StorageDevice> device) {
        return device;
    }
    mp::StorageSystem* inner_;
};

}  // namespace mptest
