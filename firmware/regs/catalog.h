// The register map as a table that host code walks: every register the
// module touches, one row per (function instance, register), with its fields.
// Valid in both builds; only host code walks it, so it costs the image nothing.
//
// The rows are expanded from the same lists as the firmware's constants. No
// (device, function, offset) names different registers on a socket's bus and
// on the hub's bus: the socket functions (devices 0, 2, 3) and the hub's
// (devices 13 and up) never share a device number, so a lookup needs no bus.
#ifndef LINKINIT_REGS_CATALOG_H
#define LINKINIT_REGS_CATALOG_H

#include <stddef.h>
#include <stdint.h>

#include "regs/functions.h"
#include "regs/hub_control.h"
#include "regs/hub_functions.h"
#include "regs/hub_identity.h"
#include "regs/hub_protocol.h"
#include "regs/hub_scratch.h"
#include "regs/pci_header.h"
#include "regs/port_link.h"
#include "regs/port_phy.h"
#include "regs/socket.h"

namespace linkinit::regs {

struct FieldInfo {
    const char* name;
    uint8_t high;
    uint8_t low;
};

struct RegisterInfo {
    const char* name;      // the register's one name, e.g. "PhyControl"; a per-port copy adds "[port]"
    const char* function;  // the function's short name, e.g. "hub scratch", "socket port 1 phy"
    uint8_t dev, fn;       // as they reach the hardware
    uint16_t offset;       // offset of its low byte
    uint8_t width;         // 8, 16, 32 or 64 (a 64-bit register: two 32-bit halves, low at offset)
    const FieldInfo* fields;
    uint8_t fieldCount;  // from high bits to low, as a datasheet lists them
};

// Each register's fields, by the register's name, closed by an empty entry.
namespace catalog_fields {
#define LINKINIT_CAT_FIELD(name, high, low) FieldInfo{#name, high, low},
#define LINKINIT_CAT_FIELDS(name, width, offset, fields) \
    inline constexpr FieldInfo name[] = {fields FieldInfo{nullptr, 0, 0}};
// (Each defines the array itself: a fields argument, once expanded, cannot be passed on.)
#define LINKINIT_CAT_FIELDS_I(name, width, offset, stride, fields) \
    inline constexpr FieldInfo name[] = {fields FieldInfo{nullptr, 0, 0}};
#define LINKINIT_CAT_FIELDS_D(name, width, socketOffset, hubOffset, choice, fields) \
    inline constexpr FieldInfo name[] = {fields FieldInfo{nullptr, 0, 0}};
#define LINKINIT_CAT_LIST(list) list(LINKINIT_CAT_FIELDS, LINKINIT_CAT_FIELDS_I, LINKINIT_CAT_FIELD)
#define LINKINIT_CAT_PORT_LIST(list) list(LINKINIT_CAT_FIELDS_D, LINKINIT_CAT_FIELD)
LINKINIT_CAT_LIST(LINKINIT_REGS_PCI_HEADER)
LINKINIT_CAT_LIST(LINKINIT_REGS_HUB_IDENTITY)
LINKINIT_CAT_LIST(LINKINIT_REGS_HUB_SCRATCH)
LINKINIT_CAT_LIST(LINKINIT_REGS_HUB_CONTROL)
LINKINIT_CAT_LIST(LINKINIT_REGS_HUB_PROTOCOL)
LINKINIT_CAT_LIST(LINKINIT_REGS_HUB_AUX)
LINKINIT_CAT_LIST(LINKINIT_REGS_HUB_ENTRY_LIMIT)
LINKINIT_CAT_LIST(LINKINIT_REGS_HUB_TUNING)
LINKINIT_CAT_LIST(LINKINIT_REGS_HUB_FUNCTION13_3)
LINKINIT_CAT_LIST(LINKINIT_REGS_HUB_FUNCTION14_0)
LINKINIT_CAT_LIST(LINKINIT_REGS_SOCKET_GLOBAL)
LINKINIT_CAT_LIST(LINKINIT_REGS_SOCKET_COHERENCE)
LINKINIT_CAT_PORT_LIST(LINKINIT_REGS_PORT_PHY)
LINKINIT_CAT_LIST(LINKINIT_REGS_SOCKET_PHY)
LINKINIT_CAT_LIST(LINKINIT_REGS_HUB_PHY)
LINKINIT_CAT_PORT_LIST(LINKINIT_REGS_PORT_LINK)
LINKINIT_CAT_LIST(LINKINIT_REGS_SOCKET_LINK)
LINKINIT_CAT_LIST(LINKINIT_REGS_HUB_LINK)
#undef LINKINIT_CAT_PORT_LIST
#undef LINKINIT_CAT_LIST
#undef LINKINIT_CAT_FIELDS_D
#undef LINKINIT_CAT_FIELDS_I
#undef LINKINIT_CAT_FIELDS
#undef LINKINIT_CAT_FIELD
}  // namespace catalog_fields

// The rows of one list in the function instance LINKINIT_CAT_AT names
// (its short name, then its FunctionNumber).
#define LINKINIT_CAT_NO_FIELD(name, high, low)
#define LINKINIT_CAT_ENTRY(reg, text, width, offset) \
    RegisterInfo{text,                               \
                 LINKINIT_CAT_AT.name,               \
                 LINKINIT_CAT_AT.device,             \
                 LINKINIT_CAT_AT.function,           \
                 static_cast<uint16_t>(offset),      \
                 width,                              \
                 catalog_fields::reg,                \
                 static_cast<uint8_t>(sizeof(catalog_fields::reg) / sizeof(FieldInfo) - 1)},
#define LINKINIT_CAT_ROW(name, width, offset, fields) LINKINIT_CAT_ENTRY(name, #name, width, offset)
#define LINKINIT_CAT_ROW_I(name, width, offset, stride, fields) \
    LINKINIT_CAT_ENTRY(name, #name "[0]", width, offset)        \
    LINKINIT_CAT_ENTRY(name, #name "[1]", width, (offset) + (stride))
#define LINKINIT_CAT_ROW_SOCKET(name, width, socketOffset, hubOffset, choice, fields) \
    LINKINIT_CAT_ENTRY(name, #name, width, socketOffset)
#define LINKINIT_CAT_ROW_HUB(name, width, socketOffset, hubOffset, choice, fields) \
    LINKINIT_CAT_ENTRY(name, #name, width, hubOffset)
#define LINKINIT_CAT_ROWS(list) list(LINKINIT_CAT_ROW, LINKINIT_CAT_ROW_I, LINKINIT_CAT_NO_FIELD)
#define LINKINIT_CAT_SOCKET_ROWS(list) list(LINKINIT_CAT_ROW_SOCKET, LINKINIT_CAT_NO_FIELD)
#define LINKINIT_CAT_HUB_ROWS(list) list(LINKINIT_CAT_ROW_HUB, LINKINIT_CAT_NO_FIELD)

namespace catalog_detail {
struct Instance {
    const char* name;
    uint8_t device;
    uint8_t function;
    constexpr Instance(const char* n, FunctionNumber f) : name(n), device(f.device), function(f.function) {}
};
}  // namespace catalog_detail

inline constexpr RegisterInfo kCatalog[] = {
#define LINKINIT_CAT_AT (catalog_detail::Instance{"socket global", kSocketGlobal})
    LINKINIT_CAT_ROWS(LINKINIT_REGS_PCI_HEADER) LINKINIT_CAT_ROWS(LINKINIT_REGS_SOCKET_GLOBAL)
#undef LINKINIT_CAT_AT
#define LINKINIT_CAT_AT (catalog_detail::Instance{"socket coherence", kSocketCoherence})
        LINKINIT_CAT_ROWS(LINKINIT_REGS_SOCKET_COHERENCE)
#undef LINKINIT_CAT_AT
#define LINKINIT_CAT_AT (catalog_detail::Instance{"socket port 0 link", kSocketPortLink[0]})
            LINKINIT_CAT_SOCKET_ROWS(LINKINIT_REGS_PORT_LINK) LINKINIT_CAT_ROWS(LINKINIT_REGS_SOCKET_LINK)
#undef LINKINIT_CAT_AT
#define LINKINIT_CAT_AT (catalog_detail::Instance{"socket port 0 phy", kSocketPortPhy[0]})
                LINKINIT_CAT_ROWS(LINKINIT_REGS_PCI_HEADER) LINKINIT_CAT_SOCKET_ROWS(
                    LINKINIT_REGS_PORT_PHY) LINKINIT_CAT_ROWS(LINKINIT_REGS_SOCKET_PHY)
#undef LINKINIT_CAT_AT
#define LINKINIT_CAT_AT (catalog_detail::Instance{"socket port 1 link", kSocketPortLink[1]})
                    LINKINIT_CAT_SOCKET_ROWS(LINKINIT_REGS_PORT_LINK) LINKINIT_CAT_ROWS(LINKINIT_REGS_SOCKET_LINK)
#undef LINKINIT_CAT_AT
#define LINKINIT_CAT_AT (catalog_detail::Instance{"socket port 1 phy", kSocketPortPhy[1]})
                        LINKINIT_CAT_ROWS(LINKINIT_REGS_PCI_HEADER) LINKINIT_CAT_SOCKET_ROWS(
                            LINKINIT_REGS_PORT_PHY) LINKINIT_CAT_ROWS(LINKINIT_REGS_SOCKET_PHY)
#undef LINKINIT_CAT_AT
#define LINKINIT_CAT_AT (catalog_detail::Instance{"hub identity", kHubIdentity})
                            LINKINIT_CAT_ROWS(LINKINIT_REGS_PCI_HEADER) LINKINIT_CAT_ROWS(LINKINIT_REGS_HUB_IDENTITY)
#undef LINKINIT_CAT_AT
#define LINKINIT_CAT_AT (catalog_detail::Instance{"hub scratch", kHubScratch})
                                LINKINIT_CAT_ROWS(LINKINIT_REGS_HUB_SCRATCH)
#undef LINKINIT_CAT_AT
#define LINKINIT_CAT_AT (catalog_detail::Instance{"hub control", kHubControl})
                                    LINKINIT_CAT_ROWS(LINKINIT_REGS_HUB_CONTROL)
#undef LINKINIT_CAT_AT
#define LINKINIT_CAT_AT (catalog_detail::Instance{"hub port 0 phy", kHubPortPhy[0]})
                                        LINKINIT_CAT_ROWS(LINKINIT_REGS_PCI_HEADER) LINKINIT_CAT_HUB_ROWS(
                                            LINKINIT_REGS_PORT_PHY) LINKINIT_CAT_ROWS(LINKINIT_REGS_HUB_PHY)
#undef LINKINIT_CAT_AT
#define LINKINIT_CAT_AT (catalog_detail::Instance{"hub port 0 link", kHubPortLink[0]})
                                            LINKINIT_CAT_HUB_ROWS(LINKINIT_REGS_PORT_LINK)
                                                LINKINIT_CAT_ROWS(LINKINIT_REGS_HUB_LINK)
#undef LINKINIT_CAT_AT
#define LINKINIT_CAT_AT (catalog_detail::Instance{"hub port 1 phy", kHubPortPhy[1]})
                                                    LINKINIT_CAT_ROWS(LINKINIT_REGS_PCI_HEADER) LINKINIT_CAT_HUB_ROWS(
                                                        LINKINIT_REGS_PORT_PHY) LINKINIT_CAT_ROWS(LINKINIT_REGS_HUB_PHY)
#undef LINKINIT_CAT_AT
#define LINKINIT_CAT_AT (catalog_detail::Instance{"hub port 1 link", kHubPortLink[1]})
                                                        LINKINIT_CAT_HUB_ROWS(LINKINIT_REGS_PORT_LINK)
                                                            LINKINIT_CAT_ROWS(LINKINIT_REGS_HUB_LINK)
#undef LINKINIT_CAT_AT
#define LINKINIT_CAT_AT (catalog_detail::Instance{"hub protocol", kHubProtocol})
                                                                LINKINIT_CAT_ROWS(LINKINIT_REGS_HUB_PROTOCOL)
#undef LINKINIT_CAT_AT
#define LINKINIT_CAT_AT (catalog_detail::Instance{"hub aux", kHubAux})
                                                                    LINKINIT_CAT_ROWS(LINKINIT_REGS_HUB_AUX)
#undef LINKINIT_CAT_AT
#define LINKINIT_CAT_AT (catalog_detail::Instance{"hub entry limit", kHubEntryLimit})
                                                                        LINKINIT_CAT_ROWS(LINKINIT_REGS_HUB_ENTRY_LIMIT)
#undef LINKINIT_CAT_AT
#define LINKINIT_CAT_AT (catalog_detail::Instance{"hub phy tuning", kHubTuning})
                                                                            LINKINIT_CAT_ROWS(LINKINIT_REGS_HUB_TUNING)
#undef LINKINIT_CAT_AT
#define LINKINIT_CAT_AT (catalog_detail::Instance{"hub D13:F3", kHubFunction13_3})
                                                                                LINKINIT_CAT_ROWS(
                                                                                    LINKINIT_REGS_HUB_FUNCTION13_3)
#undef LINKINIT_CAT_AT
#define LINKINIT_CAT_AT (catalog_detail::Instance{"hub D14:F0", kHubFunction14_0})
                                                                                    LINKINIT_CAT_ROWS(
                                                                                        LINKINIT_REGS_HUB_FUNCTION14_0)
#undef LINKINIT_CAT_AT
};

#undef LINKINIT_CAT_HUB_ROWS
#undef LINKINIT_CAT_SOCKET_ROWS
#undef LINKINIT_CAT_ROWS
#undef LINKINIT_CAT_ROW_HUB
#undef LINKINIT_CAT_ROW_SOCKET
#undef LINKINIT_CAT_ROW_I
#undef LINKINIT_CAT_ROW
#undef LINKINIT_CAT_ENTRY
#undef LINKINIT_CAT_NO_FIELD

inline constexpr size_t kCatalogSize = sizeof(kCatalog) / sizeof(kCatalog[0]);

// The register whose bytes hold (dev, fn, offset), or nullptr.
constexpr const RegisterInfo* FindRegister(uint8_t dev, uint8_t fn, uint16_t offset) {
    for (const RegisterInfo& r : kCatalog) {
        if (r.dev == dev && r.fn == fn && offset >= r.offset && offset < r.offset + r.width / 8) return &r;
    }
    return nullptr;
}

}  // namespace linkinit::regs

#endif
