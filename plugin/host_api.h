// The CAD host's interface as the tledm plug-in uses it. The host defines
// every function and the two variables below; the plug-in only declares
// them, so the library resolves them from the host process when it is
// loaded. Tests load the plug-in from a driver that defines them.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A host point: x, y and a third value the plug-in copies but never reads.
typedef struct EbPoint {
    double x;
    double y;
    double z;
} EbPoint;

// A pointer list of entity handles. The plug-in owns its selection list;
// the host's pick call appends to it and grows items by blockSize.
typedef struct EbPtrList {
    void** items;
    int count;
    int capacity;
    int blockSize;
} EbPtrList;

// One row of the command table: the command id and its function.
typedef int (*EbCommandFunction)(int* step, int* dragState);
typedef struct EbCommandRow {
    int32_t id;
    EbCommandFunction function;
} EbCommandRow;

// One row of the name table: the command's name (code page 936) and id.
typedef struct EbNameRow {
    const char* name;
    int32_t id;
} EbNameRow;

// A menu: one popup with its items; the host copies what it needs.
typedef struct EbMenuItem {
    int32_t id;
    const char* text;
} EbMenuItem;
typedef struct EbMenu {
    const char* popup;
    const EbMenuItem* items;
    int itemCount;
} EbMenu;

// Entity type codes.
enum {
    EB_LINE = 2,
    EB_CIRCLE = 4,
    EB_ARC = 8,
    EB_POLYLINE = 64,
    EB_VERTEX_LIST = 1024,
    EB_ELLIPSE = 2048,
};

// The pick call's result when the user ends the picking.
enum { EB_PICK_ENDED = 1008 };

// Host information record; its 32-bit word at byte 32 is the main window.
const void* ebHostInfo(void);
int ebRegisterCommand(const EbCommandRow* row);
int ebUnregisterCommand(const EbCommandRow* row);
int ebRegisterCommandName(const EbNameRow* row);
int ebUnregisterCommandName(const EbNameRow* row);
int ebAddMenu(const EbMenu* menu);
int ebRemoveMenu(const EbMenu* menu);
void ebPrompt(const char* text);
void ebGetCursor(EbPoint* point);
void ebRubberBandMode(int on);
void ebDrawLine(EbPoint from, EbPoint to, int style);
int ebPick(EbPtrList* selection, int* step, int* dragState, int flags, EbPtrList* entities);
int ebListEmpty(EbPtrList* list);
int ebListCount(EbPtrList* list);
void* ebListEntity(EbPtrList* list, int index);
int ebEntityType(void* entity, int flags);
void ebLineGeometry(void* entity, EbPoint* start, EbPoint* end);
void ebCircleGeometry(void* entity, EbPoint* centre, double* radius);
void ebArcGeometry(void* entity, EbPoint* centre, EbPoint* start, EbPoint* end, double* radius, double* sweep);
void ebEllipseGeometry(void* entity, EbPoint* centre, double* a, double* b, double* rotation, double* startAngle,
                       double* endAngle);
void ebVertexList(void* entity, EbPoint** vertices, int* count);
// Copies the current drawing's full path (code page 936, zero-terminated,
// empty when there is none) into buffer; returns the path's length, which
// may exceed size - 1 when the buffer was too small.
int ebDocumentPath(char* buffer, int size);
void ebHighlight(EbPtrList* list, int style);
void ebUnhighlight(EbPtrList* list);
void ebEndCommand(void);
void ebRedraw(void);

extern int eb_FirstFlag;
extern EbPtrList* DmEntityTop;

#ifdef __cplusplus
}
#endif
