// Each area of the library registers its PX functions here.
#pragma once

namespace api {

class Registry;

void register_general(Registry& r);
void register_serial(Registry& r);
void register_boards(Registry& r);
void register_term(Registry& r);
void register_timers(Registry& r);
void register_modem(Registry& r);
void register_xfer(Registry& r);

// Fills the registry with every area's functions.
void register_all(Registry& r);

}  // namespace api
