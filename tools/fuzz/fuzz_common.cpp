// The fuzz targets' program set-up.
#include "fuzz_common.h"

#include <memory>

#include "app/app.h"
#include "decode/decode.h"
#include "host/headless/headless_host.h"
#include "platform/platform.h"
#include "store/store.h"

namespace fuzz {

namespace {

// In place of every screen: each image shown is read back from the store.
class ReadingSink final : public decode::ReaderSink {
 public:
  void show(int16_t, const uint8_t*, int16_t) override {
    for (int16_t row = 0; row < decode::imageInfo.height; ++row) store::get_row(row);
  }
};

// The host of every input: made once, kept for the run.
struct Machine {
  std::unique_ptr<host::HeadlessHost> host;
  ReadingSink sink;
};
Machine machine;

}  // namespace

void start_input() {
  if (!machine.host) {
    machine.host = std::make_unique<host::HeadlessHost>(std::vector<host::ScriptEvent>{},
                                                        int64_t{1'700'000'000} * 1000, "", false);
  }
  platform::MachineProfile profile;
  profile.conv_cap = 64 << 20;  // no input may take more than this of the heap
  profile.xms_bytes = 0;        // nor spill into XMS or EMS
  profile.ems_bytes = 0;
  app::boot({profile, machine.host.get(), "", ""});
  store::store_init();
  decode::set_reader_sink(&machine.sink);
}

}  // namespace fuzz
