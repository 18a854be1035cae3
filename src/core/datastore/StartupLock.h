#pragma once

namespace zephra {

class DataStore;

// Held while the tables of a register are made, seeded and upgraded (start-up, the copy of a
// register onto a server): a second workstation doing the same on a shared server database
// waits until this one is done, then finds the tables made. Nothing on an engine whose write
// transaction already serialises it.
class StartupLock {
public:
    explicit StartupLock(DataStore& store);
    ~StartupLock();
    StartupLock(const StartupLock&) = delete;
    StartupLock& operator=(const StartupLock&) = delete;

private:
    DataStore& m_store;
    bool m_held = false;
};

} // namespace zephra
