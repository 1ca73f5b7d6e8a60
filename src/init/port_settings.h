// The serial port settings of the command line (-P, -A, -I) and the configuration file
// (PORT, ADDRESS, IRQ), read the same way in both places:
//   port     the COM number, counted from 1 (1 = COM1), optionally written "COM2" or
//            "COM2:"; becomes od_control.port, which counts from 0
//   address  the port's I/O base address in hexadecimal, with or without "0x" or a
//            trailing "h" ("3F8", "0x3f8", "3F8h"); 0 leaves the choice to the kit
//   irq      the interrupt line, decimal 0 to 15; 0 leaves the choice to the kit
// A value that does not read changes nothing and leaves a line in the log, naming where
// it came from (source is "-P", "PORT" and so on).
#pragma once

bool set_port_number(const char* text, const char* source);
bool set_port_address(const char* text, const char* source);
bool set_port_irq(const char* text, const char* source);
