// Process entry of both deliverables, quelm and quelmw.
#include "main/entry.h"
#include "os/console.h"
#include "os/process.h"

int main(int argc, char** argv) {
    quelm::os::claim_standard_streams();
    int status = quelm::run_program(quelm::os::arguments(argc, argv));
    quelm::os::flush(quelm::os::Stream::Out);
    quelm::os::flush(quelm::os::Stream::Err);
    return status;
}
