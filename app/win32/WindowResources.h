// Identifiers of the window's own resources (window.rc), shared by the resource script
// and the code that loads them. Plain macros: the resource compiler reads this file too.
#pragma once

#define QUARNEL_IDB_IMAGE1 201
#define QUARNEL_IDB_BITBTN1 211
#define QUARNEL_IDB_BITBTN2 212
#define QUARNEL_IDB_BITBTN3 213
#define QUARNEL_IDB_BITBTN4 214
