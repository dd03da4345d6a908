// The icon table, its parser and the drawing of icons and badges.
#include "app/icons.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <imgui_internal.h>

namespace icons
{

// Grid of 24 units, x to the right and y down; arc angles in degrees with 0
// to the right and 90 down. Outlines in the line colour, the telling mark
// ('!') in the accent colour.
const Def kDefs[kDefCount] = {
    {"new", "p 6 3 15 3 19 7 19 21 6 21;l 15 3 15 7 19 7;!l 12.5 10 12.5 17;!l 9 13.5 16 13.5"},
    {"open", "p 3 9 9 9 11 11 21 11 21 19 3 19;l 3 9 3 6 8 6 10 8"},
    {"save", "p 4 4 17 4 20 7 20 20 4 20;r 8 4 15 9;!b 8 13 16 20"},
    {"saveas", "l 11 20 4 20 4 4 16 4 19 7 19 10;r 7.5 4 13.5 8.5;b 7.5 12 12 16;"
               "!p 12 19.5 19.5 12 22 14.5 14.5 22;!f 12 19.5 14.5 22 11 23"},
    {"import", "l 3 14 3 20 21 20 21 14;!l 12 3 12 15;!l 7.5 10.5 12 15 16.5 10.5"},
    {"export", "l 3 14 3 20 21 20 21 14;!l 12 16 12 3;!l 7.5 7.5 12 3 16.5 7.5"},
    {"print3d", "l 2 3 22 3;r 9 3 15 7;!f 10 7 14 7 12 10.5;l 9 14 15 14;l 7 17 17 17;l 5 20 19 20"},
    {"image", "r 3 5 21 19;l 3 17 8.5 11.5 12.5 15.5 15.5 12.5 21 18;!d 16 9 1.8"},
    {"quit", "l 14 4 5 4 5 20 14 20;l 10 12 21 12;l 17 8 21 12 17 16"},
    {"quitnosave", "l 13 4 5 4 5 20 13 20;l 9 11 18 11;l 15 8 18 11 15 14;!l 15.5 16.5 21 22;!l 21 16.5 15.5 22"},
    {"undo", "a 12 13 6.5 180 360;l 2.5 9 5.5 13.5 10 11"},
    {"redo", "a 12 13 6.5 180 360;l 21.5 9 18.5 13.5 14 11"},
    {"library", "r 3 4 7.5 20;l 3 8 7.5 8;!r 9.5 6 14 20;!l 9.5 10 14 10;p 15.5 6.5 19 5.5 22.5 19 19 20"},
    {"draw", "p 5 19 7 14 17 4 20 7 10 17;l 15 6 18 9;!l 2 22 5 19.5 8 22 11 19.5"},
    {"move", "l 12 3 12 21;l 3 12 21 12;!l 9 6 12 3 15 6;!l 9 18 12 21 15 18;!l 6 9 3 12 6 15;!l 18 9 21 12 18 15"},
    {"scale", "r 3 11 13 21;l 9 3 21 3 21 15;!l 10 14 20 4;!l 14.5 4 20 4 20 9.5"},
    {"rotate", "a 12 12 8 -40 205;!f 6.4 4.6 1.8 7.4 7.6 10"},
    {"gizmomasked", "l 5 19 5 5;l 5 19 19 19;l 5 19 14 10;f 3 7.5 5 3.5 7 7.5;f 16.5 17 20.5 19 16.5 21;"
                    "!b 13 3 21 11"},
    {"sphere", "c 12 12 9;e 12 12 9 3.5"},
    {"cube", "r 3 8 16 21;l 3 8 8 3 21 3 21 16 16 21;l 16 8 21 3"},
    {"crease", "l 3 9 3 15;a 9 15 6 90 180;l 9 21 15 21;a 15 15 6 0 90;a 9 9 6 180 270;!l 21 15 21 3 9 3"},
    {"uncrease", "l 3 9 3 15;a 9 15 6 90 180;l 9 21 15 21;a 15 15 6 0 90;a 9 9 6 180 270;l 9 3 15 3;"
                 "l 21 9 21 15;!a 15 9 6 270 360"},
    {"clipcurve", "l 3 19 21 5;!f 3 19 21 5 21 19"},
    {"cliprect", "c 11 11 8.5;!b 12 12 22 22"},
    {"clipcircle", "r 2 2 17 17;!d 17 17 5.5"},
    {"raise", "l 2 20 7 20;a 12 20 5 180 360;l 17 20 22 20;!l 12 12 12 3;!l 8.5 6.5 12 3 15.5 6.5"},
    {"invert", "c 12 12 9;f 12 3.8 14.5 4.2 16.8 5.4 18.6 7.2 19.8 9.5 20.2 12 19.8 14.5 18.6 16.8 16.8 18.6 "
               "14.5 19.8 12 20.2"},
    {"text", "l 5 7 5 4 19 4 19 7;l 12 4 12 20;!l 8.5 20 15.5 20"},
    {"play", "!f 8 5 19 12 8 19"},
    {"bevel", "p 3 21 3 10 10 3 21 3 21 21;!l 3 10 10 3"},
    {"cylinder", "e 12 6 7 3;l 5 6 5 18;l 19 6 19 18;a 12 18 7 0 180"},
    {"cone", "l 4.5 17.5 12 3 19.5 17.5;e 12 17.5 7.5 3"},
    {"torus", "e 12 12 10 6.5;e 12 11.5 4 1.8"},
    {"plane", "p 2 17 7 7 22 7 17 17;l 4.5 12 19.5 12;l 14.5 7 9.5 17"},
    {"mannequin", "c 12 4.5 2.5;l 12 7 12 14;l 6 11 12 8.5 18 11;l 8 21 12 14 16 21"},
    {"duplicate", "l 7 16 3 16 3 3 16 3 16 7;r 8 8 21 21;!l 14.5 11.5 14.5 17.5;!l 11.5 14.5 17.5 14.5"},
    {"delete", "l 3 6 21 6;l 9 6 9 3 15 3 15 6;l 5.5 6 7 21 17 21 18.5 6;!l 10 10 10 17;!l 14 10 14 17"},
    {"merge", "l 5 3 5 8 12 15 12 21;l 19 3 19 8 12 15;!l 8.5 17.5 12 21 15.5 17.5"},
    {"up", "l 12 20 12 5;!l 6 11 12 5 18 11"},
    {"down", "l 12 4 12 19;!l 6 13 12 19 18 13"},
    {"next", "!f 5 5 15 12 5 19;l 18 5 18 19"},
    {"prev", "l 6 5 6 19;!f 19 5 9 12 19 19"},
    {"eye", "e 12 12 9 5.5;d 12 12 2.5"},
    {"solo", "!d 12 12 5;c 3.5 12 2;c 20.5 12 2"},
    {"ghost", "l 5 21 5 10;a 12 10 7 180 360;l 19 10 19 21 16.5 18.5 14 21 12 18.5 10 21 7.5 18.5 5 21;"
              "!d 9.5 10.5 1.4;!d 14.5 10.5 1.4"},
    {"transparency", "c 9 12 6;c 15 12 6;!f 12 7 13.5 9 14 12 13.5 15 12 17 10.5 15 10 12 10.5 9"},
    {"split", "r 3 6 10 18;r 14 6 21 18;!l 12 2 12 22"},
    {"divide", "r 3 3 21 21;!l 12 3 12 21;!l 3 12 21 12"},
    {"higher", "l 3 21 13 21;l 3 17 13 17;l 3 13 13 13;!l 18 21 18 4;!l 14.5 7.5 18 4 21.5 7.5"},
    {"lower", "l 3 21 13 21;l 3 17 13 17;l 3 13 13 13;!l 18 4 18 21;!l 14.5 17.5 18 21 21.5 17.5"},
    {"livesub", "r 4 4 20 20;!c 12 12 7"},
    {"groom", "b 3 3 21 6.5;l 5 6.5 5 13;l 8.5 6.5 8.5 13;l 12 6.5 12 13;l 15.5 6.5 15.5 13;l 19 6.5 19 13;"
              "!l 3 21 7.5 17.5 12 20 16.5 16.5 21 19"},
    {"uvmap", "p 9 3 15 3 15 9 21 9 21 15 15 15 15 21 9 21 9 15 3 15 3 9 9 9;!b 9 9 15 15"},
    {"vazedezar", "r 3 3 21 21;!d 8 8 2;!d 16 8 2;!d 8 16 2;!d 16 16 2"},
    {"apply", "r 3 3 21 21;!l 7 12 10.5 15.5 17 8.5"},
    {"dellower", "l 3 5 14 5;l 3 9.5 14 9.5;l 3 14 10 14;l 3 18.5 10 18.5;!l 14 13 21 20;!l 21 13 14 20"},
    {"delhigher", "l 3 18.5 14 18.5;l 3 14 14 14;l 3 9.5 10 9.5;l 3 5 10 5;!l 14 4 21 11;!l 21 4 14 11"},
    {"morvmesh", "p 9 3 15 3 15 6 18 6 18 9 21 9 21 15 18 15 18 18 15 18 15 21 9 21 9 18 6 18 6 15 3 15 3 9 6 9 "
                 "6 6 9 6;!b 9 9 15 15"},
    {"durivozi", "r 3 3 21 21;a 3 21 6.5 270 360;!a 3 21 12 270 360;a 3 21 17.5 270 360;l 3 21 18.6 12;l 3 21 12 5.4"},
    {"decimate", "p 2 21 9 7 16 21;l 5.5 14 12.5 14 9 21 5.5 14;!l 15 6 22 6"},
    {"holes", "r 3 3 21 21;c 12 12 5.5;!d 12 12 3"},
    {"mirror", "l 12 2 12 6;l 12 9 12 13;l 12 16 12 20;p 9 6 9 16 3 11;!p 15 6 15 16 21 11"},
    {"flip", "l 3 12 21 12;l 8 12 8 5;l 6 7 8 5 10 7;!l 16 12 16 19;!l 14 17 16 19 18 17"},
    {"smoothall", "l 3 8 6 4 9 8 12 4 15 8 18 4 21 8;!a 7.5 17 4.5 180 360;!a 16.5 17 4.5 0 180"},
    {"inflateall", "c 12 12 4;!l 12 7 12 2;!l 10 4 12 2 14 4;!l 12 17 12 22;!l 10 20 12 22 14 20;"
                   "!l 7 12 2 12;!l 4 10 2 12 4 14;!l 17 12 22 12;!l 20 10 22 12 20 14"},
    {"deflateall", "c 12 12 3;!l 12 2 12 7;!l 10 5 12 7 14 5;!l 12 22 12 17;!l 10 19 12 17 14 19;"
                   "!l 2 12 7 12;!l 5 10 7 12 5 14;!l 22 12 17 12;!l 19 10 17 12 19 14"},
    {"maskclear", "r 4 4 20 20;!l 2 22 22 2"},
    {"maskall", "b 4 4 20 20"},
    {"maskinvert", "r 4 4 20 20;b 4 4 12 20;!l 14 9 18 9;!l 16 7 18 9 16 11;!l 18 15 14 15;!l 16 13 14 15 16 17"},
    {"maskblur", "b 8 8 16 16;!d 4.5 4.5 1;!d 12 4 1;!d 19.5 4.5 1;!d 4 12 1;!d 20 12 1;!d 4.5 19.5 1;"
                 "!d 12 20 1;!d 19.5 19.5 1"},
    {"masksharpen", "b 7 7 17 17;!l 3 8 3 3 8 3;!l 16 3 21 3 21 8;!l 21 16 21 21 16 21;!l 8 21 3 21 3 16"},
    {"lasso", "!p 4 9 8 4.5 15 3.5 20 6.5 20 11 15 14 9 14.5 4.5 12;l 8 14.5 10 18 7 21"},
    {"box", "r 3 5 21 19;!d 3 5 1.8;!d 21 5 1.8;!d 3 19 1.8;!d 21 19 1.8"},
    {"through", "c 12 12 6;!l 2 12 22 12;!l 18 8 22 12 18 16"},
    {"extract", "l 2 20 22 20;!b 6 13 18 16.5;!l 12 11 12 3;!l 9 6 12 3 15 6"},
    {"hidebox", "r 3 5 21 19;!e 12 12 6 3.5;!l 6 17 18 7"},
    {"hidelasso", "p 3 8 7 4 15 3 21 6 21 12 15 16 8 16 3 13;l 8 16 9 19 7 22;!e 12 9.5 5 3;!l 7 14 17 5"},
    {"visinvert", "e 12 9 9 5;d 12 9 2.2;!l 5 19 19 19;!l 8 16 5 19 8 22;!l 16 16 19 19 16 22"},
    {"showall", "e 12 14 9 5.5;d 12 14 2.5;!l 12 2 12 5.5;!l 5 4 7 7;!l 19 4 17 7"},
    {"hidemasked", "b 13 13 22 22;e 10 9 8 5;d 10 9 2;!l 3 17 17 2"},
    {"groupsauto", "!d 7.5 8 4.5;b 12 12 21 21"},
    {"groupmasked", "r 3 3 21 21;b 5.5 13.5 18.5 18.5;!r 3 11 21 21"},
    {"groupvisible", "r 3 3 21 21;!b 3 3 12 12;e 15 16 5 3;d 15 16 1.2"},
    {"groupsnormals", "p 4 7 12 3 20 7 20 17 12 21 4 17;l 4 7 12 11 20 7;l 12 11 12 21;!f 4 7 12 3 20 7 12 11;"
                      "f 4 7 12 11 12 21 4 17"},
    {"isolate", "r 3 3 21 21;l 9 3 9 21;l 15 3 15 21;l 3 9 21 9;l 3 15 21 15;!b 9 9 15 15"},
    {"maskgroup", "r 3 3 21 21;l 12 3 12 21;b 12 3 21 21;!r 12 3 21 21"},
    {"splitgroups", "r 2 5 10 19;!b 14 5 22 19;l 11 12 13 12"},
    {"showgroups", "r 3 3 21 21;l 12 3 12 21;l 3 12 21 12;b 3 3 12 12;!b 12 12 21 21"},
    {"strap", "l 3 8 21 8;l 3 16 21 16;!l 5 12 8 12;!l 10.5 12 13.5 12;!l 16 12 19 12"},
    {"rope", "l 3 8 21 8;l 3 16 21 16;!l 3 16 8 8;!l 8 16 13 8;!l 13 16 18 8;!l 18 16 21 11"},
    {"chain", "e 6 12 4.5 2.8;!e 12 12 4.5 2.8;e 18 12 4.5 2.8"},
    {"tube", "!e 5 12 2.5 6;l 5 6 19 6;l 5 18 19 18;e 19 12 2.5 6"},
    {"stud", "a 12 14 7 180 360;l 3 14 21 14;l 3 14 3 17 21 17 21 14;!a 10.5 12 3 200 260"},
    {"spike", "p 7 20 12 3 17 20;l 4 20 20 20;!f 10.8 7 12 3 13.2 7"},
    {"ring", "c 12 12 8;!c 12 12 5"},
    {"buckle", "r 7 4 17 20;l 2 9 7 9;l 2 15 7 15;l 17 9 22 9;l 17 15 22 15;!l 7 12 14 12;!d 7 12 1.4"},
    {"plate", "r 3 6 21 18;!d 6 9 1.3;!d 18 9 1.3;!d 6 15 1.3;!d 18 15 1.3"},
    {"tassel", "l 12 2 12 5;d 12 7 2.5;l 12 9 7 21;l 12 9 17 21;l 12 9 12 21;l 12 9 9.5 21;l 12 9 14.5 21;"
               "!l 8.5 12 15.5 12"},
    {"sizeup", "c 9 15 3.5;c 9 15 7;!l 15 9 21 3;!l 16.5 3 21 3 21 7.5"},
    {"sizedown", "c 9 15 3.5;c 9 15 7;!l 21 3 15 9;!l 15 4.5 15 9 19.5 9"},
    {"intensityup", "p 3 21 21 21 21 6;!l 8 14 8 4;!l 5 7 8 4 11 7"},
    {"intensitydown", "p 3 21 21 21 21 6;!l 8 4 8 14;!l 5 11 8 14 11 11"},
    {"livemorv", "p 2 20 12 3 22 20;l 7 11.5 17 11.5 12 20 7 11.5;!c 12 14.5 3.2"},
    {"deeper", "l 2 6 6 6;a 12 6 6 0 180;l 18 6 22 6;!l 12 14 12 21;!l 9 18 12 21 15 18"},
    {"shallower", "l 2 6 8 6;a 12 6 4 0 180;l 16 6 22 6;!l 12 21 12 13;!l 9 16 12 13 15 16"},
    {"symmetry", "l 12 2 12 20;p 9 5 9 17 3 11;p 15 5 15 17 21 11"},
    {"backface", "r 3 3 21 21;!c 12 12 5;!l 8.5 8.5 15.5 15.5;!l 15.5 8.5 8.5 15.5"},
    {"add", "c 12 12 9;!l 12 7 12 17;!l 7 12 17 12"},
    {"subtract", "c 12 12 9;!l 7 12 17 12"},
    {"focal", "l 2 20 22 20;!l 3 20 6 19 8.5 15 10 9 12 7 14 9 15.5 15 18 19 21 20"},
    {"pressure", "l 5 20 9 19 20 8 17 5 6 16 5 20;!a 6 21 5 270 360"},
    {"fill", "p 3 11 10 4 17 11 10 18;l 6.5 7.5 13.5 7.5;!f 19.5 12 21.5 16 19.5 18 17.5 16"},
    {"showpaint", "c 12 12 9;!d 8 9 1.6;!d 13 7 1.6;!d 16.5 11 1.6;d 9 15 2"},
    {"swap", "l 4 8 19 8;l 15 4 19 8 15 12;!l 20 16 5 16;!l 9 12 5 16 9 20"},
    {"frame", "l 3 8 3 3 8 3;l 16 3 21 3 21 8;l 21 16 21 21 16 21;l 8 21 3 21 3 16;!c 12 12 4.5"},
    {"check", "c 12 12 9;!l 7 12.5 10.5 16 17 8.5"},
    {"minimize", "l 5 18 19 18"},
    {"maximize", "r 4 5 20 19;l 4 8 20 8"},
    {"viewcube", "p 4 7 12 3 20 7 20 15 12 19 4 15;l 4 7 12 11 20 7;l 12 11 12 19"},
    {"perspective", "p 4 12 20 4 20 20;l 14 7 14 17;!d 4 12 2"},
    {"polyframe", "c 12 12 9;!e 12 12 9 4;!e 12 12 4 9"},
    {"grid", "p 2 19 7 7 17 7 22 19;l 4.5 13 19.5 13;l 10.3 7 8.7 19;l 13.7 7 15.3 19"},
    {"flat", "p 12 3 18.4 5.6 21 12 18.4 18.4 12 21 5.6 18.4 3 12 5.6 5.6;!f 12 3 18.4 5.6 21 12 12 12"},
    {"showmask", "c 12 12 9;!f 19.7 14.8 18.5 17 16.7 18.7 14.5 19.8 12 20.2 9.5 19.8 7.3 18.7 5.5 17 4.3 14.8"},
    {"dim", "a 12 12 8.5 50 310;a 21 12 7.41 118.5 241.5"},
    {"moveview", "r 2 4 22 20;!l 6.5 12 17.5 12;!l 12 7 12 17;!l 15.5 10 17.5 12 15.5 14;!l 8.5 10 6.5 12 8.5 14;"
                 "!l 10 9 12 7 14 9;!l 10 15 12 17 14 15"},
    {"zoomview", "c 10 10 6;l 14.5 14.5 21 21;!l 10 7 10 13;!l 7 10 13 10"},
    {"rotateview", "d 12 12 3;a 12 12 8 150 390;!f 17.2 19 21.4 17.4 16.5 14.6"},
    {"material", "c 12 12 9;!a 12 12 6 200 280"},
    {"script", "p 5 3 15 3 19 7 19 21 5 21;l 15 3 15 7 19 7;!l 10 10 8 13 10 16;!l 14 10 16 13 14 16"},
    {"compare", "r 3 4 21 20;c 12 12 5;!l 12 2 12 22"},
    {"fit", "c 12 12 5.5;!p 12 3 20.5 12 12 21 3.5 12"},
    {"control", "p 5 4 5 18 9 14.5 12 20 14 19 11 13.5 16 13.5;!a 14 6 4 270 360;!a 14 6 7 270 360"},
    {"output", "r 3 4 21 20;l 3 8 21 8;!l 6 11 9 13.5 6 16;!l 11 16 16 16"},
    {"list", "!d 5 6 1.4;l 9 6 20 6;!d 5 12 1.4;l 9 12 20 12;!d 5 18 1.4;l 9 18 20 18"},
    {"search", "c 10 10 6;l 14.5 14.5 21 21"},
    {"help", "c 12 12 9;t 12 12 ?"},
    {"customize", "l 4 7 20 7;l 4 12 20 12;l 4 17 20 17;!d 9 7 2;!d 15 12 2;!d 7 17 2"},
    {"newmenu", "r 3 4 16 20;l 6 8 13 8;l 6 12 13 12;l 6 16 10 16;!l 19 12 19 21;!l 14.5 16.5 23.5 16.5"},
    {"layout", "r 3 4 21 18;l 3 8 21 8;l 8 8 8 18"},
    {"savelayout", "r 3 4 21 18;l 3 8 21 8;l 8 8 8 18;!l 15 10 15 16;!l 12.5 13.5 15 16 17.5 13.5"},
    {"loadlayout", "r 3 4 21 18;l 3 8 21 8;l 8 8 8 18;!l 15 16 15 10;!l 12.5 12.5 15 10 17.5 12.5"},
    {"startup", "r 3 4 21 18;l 3 8 21 8;l 8 8 8 18;!a 15 13.5 3.5 -60 240;!l 15 9.5 15 13"},
    {"defaultlayout", "r 3 4 21 18;l 3 8 21 8;l 8 8 8 18;!p 11 13.5 15 10 19 13.5 19 16.5 11 16.5"},
    {"trayleft", "r 3 4 21 20;!b 3 4 8 20"},
    {"trayright", "r 3 4 21 20;!b 16 4 21 20"},
    {"hotkey", "r 3 7 21 17;l 6 10 8 10;l 11 10 13 10;l 16 10 18 10;!l 7 14 17 14"},
    {"dots", "d 3.5 17 1.6;d 7.5 13.5 1.6;d 12 11.5 1.6;d 16.5 10.5 1.6;!d 20.5 10 2"},
    {"freehand", "l 3 18 5 13 8 10 11 12 13 16 16 16 19 11 20 7;!d 20 7 1.8"},
    {"dragrect", "r 4 5 20 19;!l 4 5 20 19;!d 20 19 1.8"},
    {"dragdot", "!d 8 16 4;l 12 12 19 5;f 15 4 20.5 3.5 20 9"},
    {"spray", "d 6 7 1.5;d 11 4.5 1;d 16 8 2;d 8 13 2;d 14 14 1.3;d 19 13 1.1;d 5 18 1.1;d 11 19 1.6;"
              "d 17 19 1;!d 12 9.5 1"},
    {"colorspray", "d 6 7 1.5;!d 11 4.5 1.2;d 16 8 2;!d 8 13 2;d 14 14 1.3;!d 19 13 1.3;!d 5 18 1.3;"
                   "d 11 19 1.6;!d 17 19 1.2"},
    {"ringdabs", "d 12 4 1.6;d 17.7 6.3 1.6;d 20 12 1.6;d 17.7 17.7 1.6;d 12 20 1.6;d 6.3 17.7 1.6;d 4 12 1.6;"
                 "d 6.3 6.3 1.6;!d 12 12 2"},
    {"griddabs", "d 6 6 1.5;d 12 6 1.5;d 18 6 1.5;d 6 12 1.5;d 12 12 1.5;d 18 12 1.5;d 6 18 1.5;d 12 18 1.5;"
                 "d 18 18 1.5"},
    {"slider", "l 3 12 21 12;!d 9 12 3"},
    {"palette", "r 4 4 20 20;l 4 9 20 9"},
    {"handle", "c 12 12 6;!d 12 12 2.5"},
    {"toggle", "r 3 8 21 16;!d 16 12 3"},
    {"none", "c 12 12 8;l 6.5 17.5 17.5 6.5"},
    {"brush", "p 4 20 8 19 19 8 16 5 5 16;l 14 7 17 10"},
    {"accept", "c 12 12 9;!l 7 12.5 10.5 16 17 8.5"},
    {"generic", "d 12 12 3"},
};

// Turns one definition into drawing steps. Pieces are separated by ';', and each is an optional
// '!' for the accent colour, one letter for the shape and then its words. "!d 16 9 1.8" becomes
// kind 'd' with accent set and the numbers 16, 9 and 1.8. Nothing is checked against the shape
// here; drawOps skips a step with too few numbers.
std::vector<Op> parse(std::string_view def)
{
    std::vector<Op> ops;
    size_t start = 0;
    // start may equal the size, after a trailing ';' or for an empty definition. That gives one
    // empty piece, which is skipped below. After the last piece start is size + 1, which ends the
    // loop.
    while (start <= def.size()) {
        size_t end = def.find(';', start);
        // The last piece has no ';' after it and runs to the end of the definition.
        if (end == std::string_view::npos) end = def.size();
        std::string_view piece = def.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        Op op;
        if (piece[0] == '!') {
            op.accent = true;
            piece.remove_prefix(1);
            // A lone '!' has no shape letter, so the step is dropped before piece[0] is read
            // again.
            if (piece.empty()) continue;
        }
        // Any character is accepted as the kind; one that drawOps does not know draws nothing.
        op.kind = piece[0];
        piece.remove_prefix(1);
        size_t at = 0;
        std::string word;
        while (at < piece.size()) {
            while (at < piece.size() && std::isspace(static_cast<unsigned char>(piece[at]))) ++at;
            size_t wordEnd = at;
            while (wordEnd < piece.size() && !std::isspace(static_cast<unsigned char>(piece[wordEnd]))) ++wordEnd;
            // Only spaces were left after the last word, so there is nothing more to read.
            if (wordEnd == at) break;
            // strtof needs a terminated string, and a view into the definition does not end where
            // the word ends, so the word is copied first.
            word.assign(piece.substr(at, wordEnd - at));
            at = wordEnd;
            // A label takes two numbers for its centre, and whatever follows is text even if it
            // looks like a number. "t 12 12 ?" gives the numbers 12 and 12 and the text "?", and
            // "t 12 12 3" would give the text "3".
            const bool textOnly = op.kind == 't' && op.nums.size() >= 2;
            char* stop = nullptr;
            const float v = std::strtof(word.c_str(), &stop);
            // The word counts as a number only if strtof used all of it, so "3x" goes to the text
            // instead of being read as 3. Text words are joined without the spaces between them.
            if (!textOnly && stop == word.c_str() + word.size()) {
                op.nums.push_back(v);
            } else {
                op.text += word;
            }
        }
        ops.push_back(std::move(op));
    }
    return ops;
}

namespace table
{
// Parses the whole table on the first call and hands out the same map from then on, so drawing an
// icon costs a lookup and no parsing. The std::less<> comparison lets find take a string_view
// without building a std::string.
const std::map<std::string, std::vector<Op>, std::less<>>& t()
{
    static const std::map<std::string, std::vector<Op>, std::less<>> parsed = [] {
        std::map<std::string, std::vector<Op>, std::less<>> m;
        // emplace keeps the entry that is already there, so if a name appeared twice in kDefs the
        // first definition would win.
        for (const Def& d : kDefs) m.emplace(d.name, parse(d.text));
        return m;
    }();
    return parsed;
}
}  // namespace table

namespace
{
// Cuts the name at the first ':', which separates the icon from its badge text: "brush:3" gives
// "brush". A name without a colon comes back whole, and a further colon stays part of the badge.
std::string_view baseOf(std::string_view name)
{
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(0, colon);
}

// Falls back to the font in the list's shared data when ImGui has no current font. The result can
// still be null, so callers check it and leave the text out.
ImFont* currentFont(ImDrawList* list)
{
    if (ImFont* f = ImGui::GetFont()) return f;
    return list->_Data ? list->_Data->Font : nullptr;
}
}  // namespace

// Looks only at the part before the colon, so a badge does not affect the answer: "brush:3" exists
// because "brush" does.
bool exists(std::string_view name)
{
    const auto& t = table::t();
    return t.find(baseOf(name)) != t.end();
}

// Draws the steps in their stored order, so later ones cover earlier ones. pos is the top left
// corner of the icon and size its side in pixels. Each case first checks that it has enough
// numbers, which keeps the reads of n inside the vector; surplus numbers are ignored.
void drawOps(ImDrawList* list, const std::vector<Op>& ops, ImVec2 pos, float size, ImU32 col, ImU32 accent)
{
    // Pixels per grid unit: at size 48 one unit is 2 pixels, so with pos (100, 50) the grid point
    // (12, 3) lands on (124, 56).
    const float u = size / 24.0f;
    // Lines thicken with the icon but never go below one pixel: size 30 gives 2, while size 12
    // would give 0.8 and is raised to 1.
    const float w = std::max(1.0f, size / 15.0f);
    auto at = [&](float x, float y) { return ImVec2(pos.x + x * u, pos.y + y * u); };

    // Shared by the three point-list shapes below; its length is the limit they clamp their point
    // count to.
    ImVec2 pts[24];
    for (const Op& op : ops) {
        const ImU32 c = op.accent ? accent : col;
        const std::vector<float>& n = op.nums;
        const int count = static_cast<int>(n.size());
        switch (op.kind) {
            case 'a':
                if (count < 5) break;
                // Centre, radius, then start and end angle; the factor is pi / 180, turning
                // degrees into radians. As y points down, growing angles run clockwise on screen,
                // so 180 to 360 is the upper half of the circle. PathStroke then draws the arc
                // without closing it and empties the path for the next step.
                list->PathArcTo(at(n[0], n[1]), n[2] * u, n[3] * 0.0174533f, n[4] * 0.0174533f);
                list->PathStroke(c, 0, w);
                break;
            case 'b':
                if (count < 4) break;
                // Two opposite corners, filled, with the corners rounded by one grid unit.
                list->AddRectFilled(at(n[0], n[1]), at(n[2], n[3]), c, u);
                break;
            case 'c':
                if (count < 3) break;
                // A segment count of 0 lets ImGui choose one that suits the radius.
                list->AddCircle(at(n[0], n[1]), n[2] * u, c, 0, w);
                break;
            case 'd':
                if (count < 3) break;
                list->AddCircleFilled(at(n[0], n[1]), n[2] * u, c);
                break;
            case 'e':
                if (count < 4) break;
                // Centre, then the horizontal and vertical radius. The two zeros are no rotation
                // and an automatic segment count.
                list->AddEllipse(at(n[0], n[1]), n[2] * u, n[3] * u, c, 0, 0, w);
                break;
            case 'f':
            case 'l':
            case 'p': {
                if (count < 2) break;
                // Two numbers make a point, so an odd one at the end is dropped: 7 numbers give 3
                // points. The cap of 24 matches the size of pts, and further points are not drawn.
                const int points = std::min(count / 2, 24);
                for (int i = 0; i < points; ++i) pts[i] = at(n[2 * i], n[2 * i + 1]);
                if (op.kind == 'f') {
                    // A filled shape needs at least three points. ImGui fills it as a convex
                    // polygon, so a definition with an inward corner has to be split into several
                    // 'f' pieces.
                    if (points >= 3) list->AddConvexPolyFilled(pts, points, c);
                } else {
                    // 'l' and 'p' take the same points; the flag makes 'p' join the last point
                    // back to the first, while 'l' stays open.
                    list->AddPolyline(pts, points, c, op.kind == 'p' ? ImDrawFlags_Closed : 0, w);
                }
                break;
            }
            case 'r':
                if (count < 4) break;
                // Two opposite corners as an outline, with the corners rounded by one and a half
                // grid units.
                list->AddRect(at(n[0], n[1]), at(n[2], n[3]), c, 1.5f * u, 0, w);
                break;
            case 't': {
                // A label needs a centre and some text; without either the step is skipped.
                if (count < 2 || op.text.empty()) break;
                ImFont* font = currentFont(list);
                if (!font) break;
                // The letter height follows the icon: at size 50 the text is 31 pixels high.
                const float fs = 0.62f * size;
                const char* s = op.text.c_str();
                // The huge maximum width and the wrap width of 0 keep the label on one unbroken
                // line. It is measured at the size it is drawn with, so taking half the extent off
                // the centre below really centres it.
                const ImVec2 ts = font->CalcTextSizeA(fs, 1e9f, 0, s);
                const ImVec2 centre = at(n[0], n[1]);
                list->AddText(font, fs, ImVec2(centre.x - ts.x * 0.5f, centre.y - ts.y * 0.5f), c, s);
                break;
            }
            default:
                break;
        }
    }
}

// Draws the icon named before the colon and, if text follows the colon, a badge with that text in
// the lower right corner. An unknown name still draws something, the "generic" icon, and the
// return value tells the caller whether the name was in the table.
bool draw(ImDrawList* list, std::string_view name, ImVec2 pos, float size, ImU32 col, ImU32 accent)
{
    const auto& t = table::t();
    const std::string_view base = baseOf(name);
    auto it = t.find(base);
    const bool known = it != t.end();
    // The result of this lookup is used without a check, so the "generic" entry must stay in
    // kDefs.
    if (!known) it = t.find(std::string_view("generic"));
    drawOps(list, it->second, pos, size, col, accent);

    // True only if at least one character follows the colon. For "brush:" it compares 6 with 6 and
    // draws no badge, for "brush:3" it compares 6 with 7 and does. A name without a colon fails as
    // well.
    if (base.size() + 1 < name.size()) {
        ImFont* font = currentFont(list);
        if (font) {
            // The badge is passed as a begin and end pointer into name, because a string_view need
            // not be terminated.
            const char* b0 = name.data() + base.size() + 1;
            const char* b1 = name.data() + name.size();
            const float fs = 0.5f * size;
            const ImVec2 ts = font->CalcTextSizeA(fs, 1e9f, 0, b0, b1);
            // Places the text against the lower right corner, one pixel in from the right edge.
            // With pos (0, 0), size 32 and text measuring 8 by 16, the corner is (23, 16). A
            // longer badge grows to the left and can pass the icon's left edge.
            const ImVec2 corner(pos.x + size - ts.x - 1, pos.y + size - ts.y);
            // The backing goes down before the text so that the badge stays readable over the
            // icon's lines. It starts a little left of the text and ends at the icon's corner.
            list->AddRectFilled(ImVec2(corner.x - 1.5f, corner.y), ImVec2(pos.x + size, pos.y + size), 0xdc1a1818,
                                2.0f);
            list->AddText(font, fs, corner, accent, b0, b1);
        }
    }
    return known;
}

}  // namespace icons
