// Ghostscript as a confined renderer: the PDF interpreter only, on a copy of
// the document in an empty private folder, without root's rights, with a
// memory limit and a watchdog (see Renderer.cpp).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include <pappl/pappl.h>

namespace zlapp {

struct RendererSettings {
    int timeoutSeconds = 300;  // renderer-timeout: longest wait for page data
    unsigned memoryMB = 1024;  // renderer-memory: the renderer's address space
    std::string user;          // renderer-user: the account (default: nobody)
};

// Reads renderer-timeout, renderer-memory and renderer-user from the server
// options; false (with a message on standard error) for a bad value.
bool configureRenderer(int count, cups_option_t *options);
const RendererSettings &rendererSettings();

class Renderer {
public:
    enum class Outcome { Finished, Failed, TimedOut, OutOfMemory, Canceled, Stopped };

    explicit Renderer(pappl_job_t *job);
    ~Renderer();
    Renderer(const Renderer &) = delete;
    Renderer &operator=(const Renderer &) = delete;

    // Copies the document into a new private folder and starts Ghostscript
    // with these arguments (the device and page options), the output on its
    // standard output and the document run by the PDF interpreter. False
    // with failure() set when it could not start.
    bool start(const char *document, const std::vector<std::string> &arguments);
    // Exactly len bytes of the renderer's output. False at the end of the
    // output, when the job was canceled or a limit was hit.
    bool read(unsigned char *data, size_t len);
    // Ends the renderer (killed when it still runs and kill is true, or when
    // a limit was hit), waits for it and removes its folder.
    Outcome stop(bool kill);
    // Our own text for a failed outcome ("the renderer ..."); the
    // renderer's messages go to the job's debug log only.
    std::string reason(Outcome outcome) const;
    // Whether the renderer reported an error (a file it could not read).
    bool reportedErrors() const { return reportedErrors_; }
    const std::string &failure() const { return failure_; }

private:
    // Reads at most length bytes of page data into target (0 at the end or
    // on a failure).
    size_t receive(unsigned char *target, size_t length);
    bool fill();
    void drainErrors();
    void logErrors();
    void killRenderer();

    pappl_job_t *job_;
    std::string folder_;
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::vector<unsigned char> buffer_;
    size_t start_ = 0, end_ = 0;
    bool eof_ = false;
    bool timedOut_ = false;
    bool canceled_ = false;
    bool reportedErrors_ = false;
    std::string errors_;  // the first part of the renderer's messages
    std::string failure_;
};

}  // namespace zlapp
