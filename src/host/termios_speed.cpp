/*
 * Scans a fixed table in ascending order for the entry with the smallest absolute distance.
 */
#include "host/termios_speed.h"

#include <cstdlib>

namespace host {

speed_t termios_speed(uint32_t bps) {
    struct Entry {
        uint32_t bps;
        speed_t code;
    };
    static constexpr Entry kSpeeds[] = {
        {50, B50},       {75, B75},        {110, B110},   {134, B134},     {150, B150},
        {200, B200},     {300, B300},      {600, B600},   {1200, B1200},   {1800, B1800},
        {2400, B2400},   {4800, B4800},    {9600, B9600}, {19200, B19200}, {38400, B38400},
        {57600, B57600}, {115200, B115200}};
    const Entry* best = &kSpeeds[0];
    // The strict comparison leaves a tie with the lower speed: 14400 is 4800 from both 9600 and
    // 19200 and yields B9600.
    for (const Entry& e : kSpeeds)
        if (std::labs(long(e.bps) - long(bps)) < std::labs(long(best->bps) - long(bps))) best = &e;
    return best->code;
}

}  // namespace host
