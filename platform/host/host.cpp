#include "host.h"

#include <setjmp.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "console.h"
#include "held_text.h"
#include "host_state.h"
#include "messages.h"
#include "output.h"
#include "output_files.h"
#include "printing.h"
#include "signal_output.h"
#include "terminal_guard.h"

#include "driver.h"
#include "platform.h"

namespace host {

card::HerculesCard the_card;
HostState* state = nullptr;

void drop_outputs()
{
    for (OutputFile* f : state->outputs)
        drop_output(*f);
}

namespace {

// What a signal that ends the process does besides restoring the terminal:
// the named temporary files of the output files removed, the held text
// written (a second signal: only said how much of it is not).
void at_ending_signal(bool second)
{
    for (int i = 0; i < unwritten_count; ++i)
        unlink(unwritten_files[i]);
    unwritten_count = 0;
    if (second)
        output::report_unwritten_at_second_signal();
    else
        output::write_for_signal();
}

// Everything that ends a run: the terminal restored (keys typed at it and
// not read are discarded, as full-screen programs do, so that none reach
// the shell; keys typed after that are left for it), the held text written,
// outputs written, a failed standard output reported. A run that ends with
// the card still in graphics (the file ended without a terminator) leaves
// its picture on the normal screen, after the text written while it was up.
[[noreturn]] void end_run(int status)
{
    bool picture_stays = state->monitor.showing();
    end_key_modes();
    state->monitor.close();
    if (!state->input.stdout_to_memory)
        output::hold(false);
    flush_output();
    if (picture_stays)
        state->monitor.draw_on_normal_screen(the_card);
    state->monitor.stop();
    monitor::guard::remove();
    if (!state->input.stdout_to_memory)
        report_picture_file();
    status = write_outputs(status);
    if (!state->input.stdout_to_memory) {
        if (int e = output::hold_error()) {
            report("text written while the picture was up is lost: %s", strerror(e));
            status = 2;
        }
        if (int e = output::error()) {
            report("standard output: %s", strerror(e));
            status = 2;
        }
    }
    state->exit_status = status;
    // The jump back into host_run skips the frames of the viewer's core,
    // platform_exit and this function without unwinding them, which is safe
    // because none of them holds an object with a destructor: the core is
    // plain records and free functions, built without exceptions; the
    // strings and vectors of the run live in the static HostState; and the
    // objects of the calls above (write_outputs' PNG and log) are gone once
    // they return.
    longjmp(state->run_end, 1);
}

// Standard output for the run. Held text that $TMPDIR and /tmp cannot keep
// goes beside the output files, whose folders are known to be writable.
void start_output()
{
    std::vector<std::string> folders;
    for (const OutputFile* f : state->outputs) {
        if (f->fd < 0 || f->in_place)
            continue;
        size_t slash = f->target.rfind('/');
        folders.push_back(slash == std::string::npos ? "." : f->target.substr(0, slash + 1));
    }
    output::begin(folders);
}

}  // namespace

}  // namespace host

using namespace host;

int host_run(int argc, char** argv, const HostOptions& options, const HostInput& input)
{
    static HostState run;
    run.options = options;
    run.input = input;
    run.file = PictureFile{};
    run.file.memory = input.file_bytes;
    run.file.memory_size = input.file_size;
    run.console = ConsoleInput{};
    run.console.from_memory = input.stdin_from_memory;
    run.console.memory = input.stdin_bytes;
    run.console.memory_left = input.stdin_size;
    if (!input.stdin_from_memory) {
        struct stat st;
        run.console.terminal = isatty(0);
        run.console.regular_file = fstat(0, &st) == 0 && S_ISREG(st.st_mode);
    }
    run.stdout_terminal = !input.stdout_to_memory && isatty(1);
    run.out_kept.clear();
    run.shown_name.clear();
    run.port_writes.clear();
    run.port_reads = PortReads{};
    run.graphics_shown = false;
    run.have_screenshot = false;
    run.screenshot = card::Picture{};
    run.exit_status = 0;
    the_card = card::HerculesCard{};
    state = &run;

    // The output files exist before anything is drawn: one that cannot be
    // had ends the run here, before the card is touched.
    run.screenshot_file = OutputFile{"screenshot", options.screenshot_file};
    run.vram_file = OutputFile{"video memory", options.vram_file};
    run.port_log_file = OutputFile{"port log", options.port_log_file};
    OutputFile* const* outputs = run.outputs;
    unwritten_count = 0;
    for (int i = 0; i < output_count; ++i) {
        OutputFile* f = outputs[i];
        std::string why;
        if (!create_output(*f, outputs, i, input.stdout_to_memory, why)) {
            report_output_file(*f, why);
            drop_outputs();
            return 2;
        }
        if (!f->temporary.empty())
            unwritten_files[unwritten_count++] = f->temporary.c_str();
    }
    start_output();

    run.monitor.start(input.stdout_to_memory ? MonitorChoice::none : options.monitor, options.monitor_format,
                       options.monitor_colors);
    if (!input.stdout_to_memory)
        monitor::guard::install(at_ending_signal);

    if (setjmp(run.run_end) == 0) {
        viewer_main(argc, argv, options.gif89a ? 1 : 0);
        end_run(0);  // the file ended between blocks
    }
    if (run.file.fd >= 0)
        close(run.file.fd);
    run.file.fd = -1;
    return run.exit_status;
}

int host_run(const std::vector<std::string>& arguments, const HostOptions& options, const HostInput& input)
{
    std::vector<std::string> storage = arguments;
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    return host_run(static_cast<int>(storage.size()), argv.data(), options, input);
}

HostInput memory_input(const std::vector<uint8_t>& file, const std::string& stdin_text)
{
    HostInput input;
    input.file_from_memory = true;
    input.file_bytes = file.data();
    input.file_size = file.size();
    input.stdin_from_memory = true;
    input.stdin_bytes = reinterpret_cast<const uint8_t*>(stdin_text.data());
    input.stdin_size = stdin_text.size();
    input.stdout_to_memory = true;
    return input;
}

const card::HerculesCard& host_card()
{
    return the_card;
}

const std::vector<std::pair<uint16_t, uint8_t>>& host_port_writes()
{
    return state->port_writes;
}

PortReads host_port_reads()
{
    return state->port_reads;
}

const std::string& host_stdout_text()
{
    return state->out_kept;
}

// ---- the platform functions of the viewer ----

void platform_exit(int status)
{
    end_run(status);
}
