// The hub's protocol registers and the single-field setters over them.
#ifndef LINKINIT_HUB_PROTOCOL_REGISTER_FIELD_H
#define LINKINIT_HUB_PROTOCOL_REGISTER_FIELD_H

#include <stdint.h>

#include "boot/host_block.h"

namespace linkinit {

// The hub's protocol function: D16:F1 on the hub's bus.
constexpr uint8_t kHubProtoDevice = 16;
constexpr uint8_t kHubProtoFunction = 1;

// Registers of the protocol function.
constexpr uint16_t kHubNodeConfig = 0x4C;
constexpr uint16_t kHubProtocolControl = 0x50;
constexpr uint16_t kHubNodeMaskA = 0x58;
constexpr uint16_t kHubRouteTable = 0x80;
constexpr uint16_t kHubRouteFixed = 0x8C;
constexpr uint16_t kHubPortEntryControl = 0xB0;  // port 0; port 1 at +4
constexpr uint16_t kHubReservation = 0xB8;
constexpr uint16_t kHubMiscControl = 0xC0;
constexpr uint16_t kHubNodeMaskB = 0xC4;
constexpr uint16_t kHubNodeMaskC = 0xD0;
constexpr uint16_t kHubNodeMaskD = 0xD8;

// The socket's entry split register: D0:F0 on the socket's bus.
constexpr uint16_t kSocketEntrySplit = 0x60;

// What a setter does to its field.
enum class FieldOp : uint8_t {
    kAssign,          // field := value masked to the field
    kClear,           // field := 0; no value
    kSet,             // every bit of the field := 1; no value
    kFlag,            // field all ones when value is non-zero, else 0
    kSetWhenClear,    // when the field reads 0, set all its bits; otherwise no write
    kMaskBit,         // 64-bit node mask: set bit number value
    kMaskBitNonZero,  // as kMaskBit, but a value of 0 makes no access at all
};

// One setter: its register, its field (mask before the shift, lowest bit) and its operation.
#pragma pack(push, 1)
struct RegisterField {
    uint16_t offset;
    uint8_t low;
    uint32_t mask;
    FieldOp op;
    bool byPort;  // the register is chosen by a port index: offset for port 0, offset + 4 for any other
};
#pragma pack(pop)

// Every setter the hub protocol setup uses; the index into kRegisterFields.
enum class Field : uint8_t {
    kNodeConfig31_30,
    kNodeConfig29_28,
    kNodeConfig24_22,
    kNodeConfig14_13,
    kNodeConfig12,
    kNodeConfig11_10,
    kNodeConfig9,
    kNodeConfig8,
    kNodeConfig7_6,
    kNodeConfig4,
    kNodeConfig3,
    kNodeConfig2,
    kNodeConfig1,
    kNodeConfig0,
    kProtocolControl19_16,
    kProtocolControl11_8,
    kNodeMaskA,
    kNodeMaskB,
    kNodeMaskC,
    kNodeMaskD,
    kReservation15_12,
    kReservation11_8,
    kReservation7_4,
    kReservation3_0,
    kReservation16,
    kPortEntry15_12,
    kPortEntryCode,  // field k of the entry control lies at 3k+2:3k; only the entry code, k = 0, is written
    kMiscControl3_1,
    kMiscControl0,
    kSocketEntrySplit,  // 21:16 upper, 13:8 middle, 5:0 lower, as one value 0x00UU00MM00LL
    kCount,
};

// Rows in the order of Field. The "clear, then write the value when non-zero"
// fields (HubPortEntryControl 15:12, HubMiscControl 3:1) end exactly as an assignment.
constexpr RegisterField kRegisterFields[] = {
    {kHubNodeConfig, 30, 0x3, FieldOp::kAssign, false},
    {kHubNodeConfig, 28, 0x3, FieldOp::kAssign, false},
    {kHubNodeConfig, 22, 0x7, FieldOp::kAssign, false},
    {kHubNodeConfig, 13, 0x3, FieldOp::kAssign, false},
    {kHubNodeConfig, 12, 0x1, FieldOp::kClear, false},
    {kHubNodeConfig, 10, 0x3, FieldOp::kAssign, false},
    {kHubNodeConfig, 9, 0x1, FieldOp::kSet, false},
    {kHubNodeConfig, 8, 0x1, FieldOp::kClear, false},
    {kHubNodeConfig, 6, 0x3, FieldOp::kSetWhenClear, false},
    {kHubNodeConfig, 4, 0x1, FieldOp::kClear, false},
    {kHubNodeConfig, 3, 0x1, FieldOp::kClear, false},
    {kHubNodeConfig, 2, 0x1, FieldOp::kFlag, false},
    {kHubNodeConfig, 1, 0x1, FieldOp::kAssign, false},
    {kHubNodeConfig, 0, 0x1, FieldOp::kAssign, false},
    {kHubProtocolControl, 16, 0xF, FieldOp::kAssign, false},
    {kHubProtocolControl, 8, 0xF, FieldOp::kAssign, false},
    {kHubNodeMaskA, 0, 0, FieldOp::kMaskBit, false},
    {kHubNodeMaskB, 0, 0, FieldOp::kMaskBitNonZero, false},
    {kHubNodeMaskC, 0, 0, FieldOp::kMaskBitNonZero, false},
    {kHubNodeMaskD, 0, 0, FieldOp::kMaskBitNonZero, false},
    {kHubReservation, 12, 0xF, FieldOp::kAssign, false},
    {kHubReservation, 8, 0xF, FieldOp::kAssign, false},
    {kHubReservation, 4, 0xF, FieldOp::kAssign, false},
    {kHubReservation, 0, 0xF, FieldOp::kAssign, false},
    {kHubReservation, 16, 0x1, FieldOp::kSet, false},
    {kHubPortEntryControl, 12, 0xF, FieldOp::kAssign, true},
    {kHubPortEntryControl, 0, 0x7, FieldOp::kAssign, true},
    {kHubMiscControl, 1, 0x7, FieldOp::kAssign, false},
    {kHubMiscControl, 0, 0x1, FieldOp::kClear, false},
    {kSocketEntrySplit, 0, 0x3F3F3F, FieldOp::kAssign, false},
};
static_assert(sizeof(kRegisterFields) / sizeof(kRegisterFields[0]) == static_cast<unsigned>(Field::kCount),
              "one setter row per field");

// One read and one write of the field's register (none or only the read where
// the row's operation says so). portIndex matters only for rows chosen by port.
void UpdateRegisterField(const TopologyContext* ctx, Field field, uint8_t bus, uint8_t device, uint8_t function,
                         uint32_t value = 0, uint8_t portIndex = 0);

// The setter on the hub's protocol function (D16:F1 on the hub's bus).
void UpdateHubField(const TopologyContext* ctx, Field field, uint32_t value = 0);

}  // namespace linkinit

#endif
