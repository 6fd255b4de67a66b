/*
 * The HostBlock: the one parameter block the caller hands to LinkInitEntry,
 * and the TopologyContext records that live inside it.
 *
 * Every record is packed and sits at a fixed offset: the caller and the
 * module share these bytes. Addresses inside the records (context, owner,
 * peer, hostBlock) are 32-bit physical addresses into the same block.
 *
 * This header is valid C11 and C++: a caller written in C includes it to
 * fill a block.
 */
#ifndef LINKINIT_COMMON_HOST_BLOCK_H
#define LINKINIT_COMMON_HOST_BLOCK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define LINKINIT_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define LINKINIT_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#pragma pack(push, 1)

/* One enable/value pair of an electrical override array. */
typedef struct OverridePair {
    uint8_t enable; /* nonzero: apply */
    uint8_t value;
} OverridePair;

/* Electrical settings of one port at one LinkSpeed (23 bytes). */
typedef struct SpeedSettings {
    uint8_t windowEnable;
    uint32_t windowValue; /* bits 4:0 used */
    OverridePair overrideA[3];
    OverridePair overrideB[3];
    OverridePair overrideC[3];
} SpeedSettings;

/* Per-port options (84 bytes). */
typedef struct LinkOptions {
    uint8_t linkFeatureEnable;
    uint8_t linkCtlOverride0;
    uint8_t linkCtlValue0;
    uint8_t linkCtlOverride1;
    uint8_t linkCtlValue1;
    uint8_t cap0Tune;
    uint8_t cap0FieldHigh;
    uint8_t cap0FieldLow;
    uint8_t cap0Enable;
    uint8_t cap2Enable;
    uint8_t hubParamsBypass;
    uint8_t hubParamsProfile;
    uint8_t hubPortTuneEnable;
    uint8_t hubPortTuneHigh;
    uint8_t hubPortTuneLow;
    SpeedSettings speed[3]; /* LinkSpeed 1, 2, 3 */
} LinkOptions;

/* Per-node options (9 bytes). Bytes 0..3 mean something for the sockets,
 * byte 8 for the hub; the rest is unused. */
typedef struct NodeOptions {
    uint8_t slot0Enable;
    uint8_t slot0Port;
    uint8_t slot1Enable;
    uint8_t slot1Port;
    uint8_t unused[4];
    uint8_t hubEarlyFixes;
} NodeOptions;

/* Option group of one node (177 bytes): group 0 socket 0, 1 socket 1, 2 hub. */
typedef struct OptionGroup {
    LinkOptions port[2];
    NodeOptions node;
} OptionGroup;

/* One coherent link port (68 bytes). */
typedef struct PortRecord {
    uint32_t marker; /* 0xDDDDDDDD */
    uint8_t bus;
    uint8_t phyDev;
    uint8_t linkDev;
    uint8_t protoDev;
    uint8_t baseDev;
    uint8_t auxDev;
    uint8_t phyFunc;
    uint8_t linkFunc;
    uint8_t protoFunc;
    uint8_t baseFunc;
    uint8_t auxFunc;
    uint8_t active;
    uint8_t linkReady;
    uint8_t linkState;
    uint8_t portIndex;
    uint32_t owner; /* address of the owning NodeRecord */
    uint32_t peer;  /* address of the PortRecord at the other end, 0 until paired */
    uint32_t rxParam0;
    uint32_t rxParam1;
    uint8_t rxParamBytes[8];
    uint8_t spare[16];
    uint8_t curRatio;
    uint8_t ratioField1;
    uint8_t minRatio;
    uint8_t maxRatio;
    uint8_t hubPortBit5;
    uint8_t hubPortBit4;
    uint16_t phyErrors;
    uint8_t towardHub;
} PortRecord;

/* One node: socket 0, socket 1 or the I/O hub (154 bytes). */
typedef struct NodeRecord {
    uint32_t marker; /* 0xCCCCCCCC */
    uint16_t deviceId;
    uint8_t revision;
    uint8_t bus;
    uint8_t nodeIndex;
    uint8_t present;
    uint8_t bootSocket;
    uint8_t portCount;
    uint8_t nodeId;
    uint8_t spare;
    uint32_t context; /* address of the TopologyContext */
    PortRecord ports[2];
} NodeRecord;

/* The working description of the platform (473 bytes). */
typedef struct TopologyContext {
    NodeRecord nodes[3]; /* socket 0, socket 1, hub */
    uint8_t reducedTopology;
    uint8_t electricalProfile;
    uint8_t selectedSpeed;
    uint32_t configBase;
    uint32_t hostBlock;
} TopologyContext;

/* The caller's parameter block (0x44B bytes). */
typedef struct HostBlock {
    uint32_t configBase;
    uint8_t socket0Bus;
    uint8_t coherenceMode;
    uint8_t linkSetupEnable;
    uint8_t requestedSpeed;
    uint8_t forceRequestedSpeed;
    uint8_t hubRouteOptionA;
    uint8_t hubPortMaskAll;
    uint8_t exitControl;
    uint8_t entrySplitProfile;
    uint8_t hubRouteOptionB;
    uint8_t inactiveHubPortSetup;
    uint8_t electricalProfile;
    uint8_t hubPhyAltMode;
    OptionGroup groups[3];
    uint8_t useOwnPort;
    uint16_t progressPort;
    uint8_t spare0[64];
    TopologyContext context;
    uint32_t ResetRequest;
    uint8_t resetKind;
    uint8_t spare1[4];
    uint8_t targetSpeed;
    uint8_t currentSpeed;
} HostBlock;

#pragma pack(pop)

#define LINKINIT_HOST_BLOCK_SIZE 0x44Bu
#define LINKINIT_CONTEXT_OFFSET 0x267u
#define LINKINIT_NODE_MARKER 0xCCCCCCCCu
#define LINKINIT_PORT_MARKER 0xDDDDDDDDu

/* LinkSpeed: 1, 2, 3 for the frequency ratios 18, 22, 24; 0xFF for none. */
#define LINKINIT_SPEED_NONE 0xFFu

/* Node indexes inside TopologyContext.nodes. */
#define LINKINIT_SOCKET0 0u
#define LINKINIT_SOCKET1 1u
#define LINKINIT_HUB 2u

/* exitControl: where a run may stop early. */
#define LINKINIT_EXIT_STOP_AFTER_LINK_LAYER 0x01u /* after phase 0xAA, with code 0xEC */
#define LINKINIT_EXIT_STOP_AFTER_SPEED 0x02u      /* after the link speed phase, with step 0xEB */

/* ResetRequest: the results' flag word. */
#define LINKINIT_RESET_COMPLETE 0x001u          /* the run went through all phases */
#define LINKINIT_RESET_REQUIRED 0x006u          /* a reset is required (bits 2:1) */
#define LINKINIT_RESET_TOPOLOGY_COMPLETE 0x010u /* every expected link end active and ready */
#define LINKINIT_RESET_PORT_PARAMETERS 0x020u   /* hub port parameters rewritten */
#define LINKINIT_RESET_LINK_FEATURES 0x040u     /* link features changed */
#define LINKINIT_RESET_ELECTRICAL 0x080u        /* electrical settings programmed */
#define LINKINIT_RESET_SPEED_CHANGE 0x100u      /* link speed change */
#define LINKINIT_RESET_FEATURE_ENABLES 0x200u   /* feature enables or hub physical layer mode changed */

/* resetKind: the reset the caller performs. */
#define LINKINIT_RESET_KIND_NONE 0u
#define LINKINIT_RESET_KIND_PLATFORM 1u
#define LINKINIT_RESET_KIND_SPEED_CHANGE 2u

/* The entry point: cdecl, one argument, the HostBlock's address. */
void LinkInitEntry(HostBlock* host);

LINKINIT_STATIC_ASSERT(sizeof(OverridePair) == 2, "OverridePair size");
LINKINIT_STATIC_ASSERT(sizeof(SpeedSettings) == 23, "SpeedSettings size");
LINKINIT_STATIC_ASSERT(offsetof(SpeedSettings, windowValue) == 1, "windowValue");
LINKINIT_STATIC_ASSERT(offsetof(SpeedSettings, overrideA) == 5, "overrideA");
LINKINIT_STATIC_ASSERT(offsetof(SpeedSettings, overrideB) == 11, "overrideB");
LINKINIT_STATIC_ASSERT(offsetof(SpeedSettings, overrideC) == 17, "overrideC");

LINKINIT_STATIC_ASSERT(sizeof(LinkOptions) == 84, "LinkOptions size");
LINKINIT_STATIC_ASSERT(offsetof(LinkOptions, cap0Tune) == 5, "cap0Tune");
LINKINIT_STATIC_ASSERT(offsetof(LinkOptions, cap2Enable) == 9, "cap2Enable");
LINKINIT_STATIC_ASSERT(offsetof(LinkOptions, hubPortTuneLow) == 14, "hubPortTuneLow");
LINKINIT_STATIC_ASSERT(offsetof(LinkOptions, speed) == 15, "SpeedSettings 1");
LINKINIT_STATIC_ASSERT(offsetof(LinkOptions, speed) + 23 == 38, "SpeedSettings 2");
LINKINIT_STATIC_ASSERT(offsetof(LinkOptions, speed) + 46 == 61, "SpeedSettings 3");

LINKINIT_STATIC_ASSERT(sizeof(NodeOptions) == 9, "NodeOptions size");
LINKINIT_STATIC_ASSERT(offsetof(NodeOptions, slot1Port) == 3, "slot1Port");
LINKINIT_STATIC_ASSERT(offsetof(NodeOptions, hubEarlyFixes) == 8, "hubEarlyFixes");
LINKINIT_STATIC_ASSERT(sizeof(OptionGroup) == 177, "OptionGroup size");
LINKINIT_STATIC_ASSERT(offsetof(OptionGroup, port) + 84 == 84, "port 1 options");
LINKINIT_STATIC_ASSERT(offsetof(OptionGroup, node) == 168, "NodeOptions offset");

LINKINIT_STATIC_ASSERT(sizeof(PortRecord) == 68, "PortRecord size");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, bus) == 4, "port bus");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, phyDev) == 5, "phyDev");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, auxDev) == 9, "auxDev");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, phyFunc) == 10, "phyFunc");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, auxFunc) == 14, "auxFunc");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, phyFunc) - offsetof(PortRecord, phyDev) == 5, "device and function slots");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, active) == 15, "active");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, linkReady) == 16, "linkReady");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, linkState) == 17, "linkState");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, portIndex) == 18, "portIndex");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, owner) == 19, "owner");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, peer) == 23, "peer");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, rxParam0) == 27, "rxParam0");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, rxParam1) == 31, "rxParam1");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, rxParamBytes) == 35, "rxParamBytes");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, spare) == 43, "port spare");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, curRatio) == 59, "curRatio");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, ratioField1) == 60, "ratioField1");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, minRatio) == 61, "minRatio");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, maxRatio) == 62, "maxRatio");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, hubPortBit5) == 63, "hubPortBit5");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, hubPortBit4) == 64, "hubPortBit4");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, phyErrors) == 65, "phyErrors");
LINKINIT_STATIC_ASSERT(offsetof(PortRecord, towardHub) == 67, "towardHub");

LINKINIT_STATIC_ASSERT(sizeof(NodeRecord) == 154, "NodeRecord size");
LINKINIT_STATIC_ASSERT(offsetof(NodeRecord, deviceId) == 4, "deviceId");
LINKINIT_STATIC_ASSERT(offsetof(NodeRecord, revision) == 6, "revision");
LINKINIT_STATIC_ASSERT(offsetof(NodeRecord, bus) == 7, "node bus");
LINKINIT_STATIC_ASSERT(offsetof(NodeRecord, nodeIndex) == 8, "nodeIndex");
LINKINIT_STATIC_ASSERT(offsetof(NodeRecord, present) == 9, "present");
LINKINIT_STATIC_ASSERT(offsetof(NodeRecord, bootSocket) == 10, "bootSocket");
LINKINIT_STATIC_ASSERT(offsetof(NodeRecord, portCount) == 11, "portCount");
LINKINIT_STATIC_ASSERT(offsetof(NodeRecord, nodeId) == 12, "nodeId");
LINKINIT_STATIC_ASSERT(offsetof(NodeRecord, context) == 14, "node context");
LINKINIT_STATIC_ASSERT(offsetof(NodeRecord, ports) == 18, "ports");

LINKINIT_STATIC_ASSERT(sizeof(TopologyContext) == 473, "TopologyContext size");
LINKINIT_STATIC_ASSERT(offsetof(TopologyContext, reducedTopology) == 462, "reducedTopology");
LINKINIT_STATIC_ASSERT(offsetof(TopologyContext, electricalProfile) == 463, "electricalProfile");
LINKINIT_STATIC_ASSERT(offsetof(TopologyContext, selectedSpeed) == 464, "selectedSpeed");
LINKINIT_STATIC_ASSERT(offsetof(TopologyContext, configBase) == 465, "context configBase");
LINKINIT_STATIC_ASSERT(offsetof(TopologyContext, hostBlock) == 469, "hostBlock");

LINKINIT_STATIC_ASSERT(offsetof(HostBlock, socket0Bus) == 4, "socket0Bus");
LINKINIT_STATIC_ASSERT(offsetof(HostBlock, coherenceMode) == 5, "coherenceMode");
LINKINIT_STATIC_ASSERT(offsetof(HostBlock, linkSetupEnable) == 6, "linkSetupEnable");
LINKINIT_STATIC_ASSERT(offsetof(HostBlock, requestedSpeed) == 7, "requestedSpeed");
LINKINIT_STATIC_ASSERT(offsetof(HostBlock, forceRequestedSpeed) == 8, "forceRequestedSpeed");
LINKINIT_STATIC_ASSERT(offsetof(HostBlock, hubRouteOptionA) == 9, "hubRouteOptionA");
LINKINIT_STATIC_ASSERT(offsetof(HostBlock, hubPortMaskAll) == 10, "hubPortMaskAll");
LINKINIT_STATIC_ASSERT(offsetof(HostBlock, exitControl) == 11, "exitControl");
LINKINIT_STATIC_ASSERT(offsetof(HostBlock, entrySplitProfile) == 12, "entrySplitProfile");
LINKINIT_STATIC_ASSERT(offsetof(HostBlock, hubRouteOptionB) == 13, "hubRouteOptionB");
LINKINIT_STATIC_ASSERT(offsetof(HostBlock, inactiveHubPortSetup) == 14, "inactiveHubPortSetup");
LINKINIT_STATIC_ASSERT(offsetof(HostBlock, electricalProfile) == 15, "electricalProfile");
LINKINIT_STATIC_ASSERT(offsetof(HostBlock, hubPhyAltMode) == 16, "hubPhyAltMode");
LINKINIT_STATIC_ASSERT(offsetof(HostBlock, groups) == 17, "option groups");
LINKINIT_STATIC_ASSERT(offsetof(HostBlock, groups) + (size_t)2 * 177 + 168 + 8 == 0x223, "hubEarlyFixes");
LINKINIT_STATIC_ASSERT(offsetof(HostBlock, useOwnPort) == 0x224, "useOwnPort");
LINKINIT_STATIC_ASSERT(offsetof(HostBlock, progressPort) == 0x225, "progressPort");
LINKINIT_STATIC_ASSERT(offsetof(HostBlock, spare0) == 0x227, "spare");
LINKINIT_STATIC_ASSERT(offsetof(HostBlock, context) == LINKINIT_CONTEXT_OFFSET, "TopologyContext");
LINKINIT_STATIC_ASSERT(offsetof(HostBlock, ResetRequest) == 0x440, "ResetRequest");
LINKINIT_STATIC_ASSERT(offsetof(HostBlock, resetKind) == 0x444, "resetKind");
LINKINIT_STATIC_ASSERT(offsetof(HostBlock, targetSpeed) == 0x449, "targetSpeed");
LINKINIT_STATIC_ASSERT(offsetof(HostBlock, currentSpeed) == 0x44A, "currentSpeed");
LINKINIT_STATIC_ASSERT(sizeof(HostBlock) == LINKINIT_HOST_BLOCK_SIZE, "HostBlock size");

#ifdef __cplusplus
}
#endif

#endif /* LINKINIT_COMMON_HOST_BLOCK_H */
