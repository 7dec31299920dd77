// The far ends of the station's automation links for tests: a PLC on the master side of a
// pseudo-terminal pair, and an auto-handler host listening on loopback. Reads wait for real
// I/O with a generous limit; they return as soon as the expected bytes are there.
#pragma once

#include <string>

namespace mptest {

class FakePlc {
public:
    FakePlc();  // opens a pty pair; SlavePath() is the station's COM device
    ~FakePlc();
    bool Ok() const { return master_ >= 0; }
    const std::string& SlavePath() const { return slave_; }
    void Write(const std::string& text);
    // Reads until the text received so far contains want (or the limit passes); returns all
    // text received.
    std::string ReadUntil(const std::string& want, int limitMs = 10000);

private:
    int master_ = -1;
    int slaveKeep_ = -1;  // keeps the line up while the station closes and reopens it
    std::string slave_;
};

class FakeHost {
public:
    FakeHost();  // listens on 127.0.0.1, any free port
    ~FakeHost();
    int Port() const { return port_; }
    bool Accept(int limitMs = 10000);
    // True when a connection is waiting (without taking it).
    bool Pending(int waitMs);
    void Send(const std::string& text);
    std::string ReadUntil(const std::string& want, int limitMs = 10000);
    // Ends the accepted connection, as a host that goes away does.
    void Disconnect();

private:
    int listen_ = -1;
    int conn_ = -1;
    int port_ = 0;
    std::string pending_;
};

}  // namespace mptest
