// Network printers (socket://, and the dnssd:// and snmp:// printers PAPPL
// finds): a job is completed only when the printer has taken all of it, and
// no write waits for ever.
//
// PAPPL 1.3 writes to a network printer with blocking writes and no time
// limit, and keeps one connection for a printer's queued jobs: a job counts
// as printed once the kernel holds its bytes, and a printer that stops
// reading holds the job (and Cancel-Job) for as long as it likes. The
// application keeps PAPPL's connection set-up (name look-up, DNS-SD, SNMP)
// and takes over the data: every job has a connection of its own; writes
// wait in short slices, stop when the job is canceled and give up after the
// device timeout without progress; at the job's end the connection is
// half-closed and the printer's own close awaited (status bytes it sends are
// read and dropped), as an AppSocket printer confirms a job.
//
// File and USB devices stay PAPPL's: a write that returned is their
// confirmation.
#pragma once

#include <string>

#include <pappl/pappl.h>

namespace zlapp {

// Seconds a network printer may take no data before its job is aborted
// (server option device-timeout; default 300).
constexpr int kDefaultDeviceTimeout = 300;
void setDeviceTimeout(int seconds);
int deviceTimeout();

// A job starts on the device: a connection left from an earlier job that
// never ended is dropped, and cancel checks follow this job.
void deviceBeginJob(pappl_device_t *device, pappl_job_t *job);

enum class DeviceEnd {
    Taken,     // the printer took everything (or the device confirms no more)
    Failed,    // the printer did not take the job: deviceProblem() says why
    Canceled,  // the job was canceled while the printer was taking it
};

// The job's end. With `complete`, the stream is flushed and ended as a
// finished job (half-close, wait for the printer's close within the device
// timeout); without, the connection is reset (a canceled or broken stream)
// at once. Other devices are not touched (Taken): their flush is the
// caller's.
DeviceEnd deviceEndJob(pappl_device_t *device, bool complete);

// Why the last write or the job's end failed ("" when nothing did or the
// device is not a network printer), and whether that was the device timeout.
std::string deviceProblem(pappl_device_t *device);
bool deviceTimedOut(pappl_device_t *device);

}  // namespace zlapp
