// The job a thread opens the printer's device for (see DeviceName.cpp).
#pragma once

namespace zlapp {

// Names the job whose processing runs on this thread (0: none) while the
// object lives.
class DeviceJob {
public:
    explicit DeviceJob(int id);
    ~DeviceJob();
    DeviceJob(const DeviceJob &) = delete;
    DeviceJob &operator=(const DeviceJob &) = delete;

private:
    int previous_;
};

}  // namespace zlapp
