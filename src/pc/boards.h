// The machine's multi-port serial boards, fitted from the configuration:
// the AST 4-port cards, the DigiBoard ISA cards or, on a Micro Channel
// machine, the DigiBoard adapters with the POS set-up they are found by.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "pc/board_ast.h"
#include "pc/board_digi.h"
#include "pc/board_pos.h"
#include "pc/machine.h"

namespace pc {

class Boards : public Device {
  public:
    void boot(Machine& m) override;
    void shutdown() override;

  private:
    Machine* machine_ = nullptr;
    std::vector<std::unique_ptr<AstCard>> ast_;
    std::unique_ptr<DigiIsaCards> digi_isa_;
    std::vector<std::unique_ptr<DigiMcaAdapter>> digi_mca_;
    std::unique_ptr<PosSetup> pos_;
};

}  // namespace pc
