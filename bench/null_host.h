#pragma once
// A host with no terminal and no keys, for benchmarks that only need the
// screen's cells.

#include "../tests/support/stand_in_host.h"

namespace mb::bench {

class NullHost : public test::StandInHost {
 public:
  Input waitInput() override { return {}; }
};

}  // namespace mb::bench
