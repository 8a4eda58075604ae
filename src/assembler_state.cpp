#include "assembler_state.h"

// Built before main; its members only reserve nothing or small tables, and a failed
// allocation at start-up can only end the program anyway.
Assembler_State g; // NOLINT(cert-err58-cpp)

// The parts of the state the lower rooms reach through their own headers.
Report_Run_State &g_report = g.run;
const Cmd_Options &g_options = g.run.opt;
Listing_State &g_listing = g.run;
Report_Pass_State &g_location = g.pass;
Table_Run_State &g_tables = g.run;
Table_Pass_State &g_table_pass = g.pass;
Image_Run_State &g_image = g.run;
Image_Pass_State &g_image_pass = g.pass;
