// SPDX-License-Identifier: MIT
#include "settings/help_screen.h"

#include <string_view>

#include "platform/console.h"

namespace gleanor::config {

namespace {

// Prints the German help from two fixed tables of options and descriptions, with a wait for a key
// between them. showHelp writes the heading and the first table, pauses, then writes the second;
// writeOptionLine sets the rows of both in the same columns, and writeLine ends each row. The
// tables are separate from the one that the option parser matches words against, so an option
// added there shows up here only when a row is added by hand.
struct HelpLine {
  std::string_view left;         // option and argument
  std::string_view description;  // code page 437
};

// Umlauts are code page 437 bytes: \x81 = ü, \x84 = ä, \x94 = ö, \xE1 = ß.
constexpr HelpLine kFirstPage[] = {
    {"-about [TEXT]", "Betreff-Text bei Ausgabe als Fido-Paket"},
    {"-beep", "Ausgabe einer Tonfolge am Ende der Suche"},
    {"-comment [RAW]", "Nur Kommentar ab Spalte [RAW] in Filelisten durchsuchen"},
    {"-config [FILE]",
     "Konfigurationsdatei f\x81"
     "r Gleanor"},
    {"-date",
     "Filelistenname und Datum der Liste werden eingef\x81"
     "gt"},
    {"-debug",
     "S\x84"
     "mtliche Programmaktionen dokumentieren"},
    {"-exclude", "Suchzeilen nicht mit ausgeben"},
    {"-firstline [LINE]", "Ab Zeile [LINE] suchen"},
    {"-fl", "Fileliste(n) durchsuchen, komplette Kommentare ausgeben"},
    {"-footer [FILE]", "Footerdatei [FILE] nach Ausgabe schreiben"},
    {"-found", "Dateinamen mit ausgeben, wo gefunden wurde"},
    {"-frame [NUMBER]", "Rahmen 1..8 um Listennamen ziehen"},
    {"-from [TEXT1]", "[TEXT1] suchen bzw. ab [TEXT1] ausgeben"},
    {"-header [FILE]", "Headerdatei [FILE] vor Ausgabe schreiben"},
    {"-help", "Diese Hilfeseite zeigen"},
    {"-hyphen [TEXT]",
     "Trennlinie [TEXT] zwischen zwei Funde einf\x81"
     "gen"},
    {"-ignore", "Leerzeilen nicht mit ausgeben"},
    {"-input [FILE]", "Datei [FILE] durchsuchen"},
    {"-interpreter [FILE]", "Interpreter, z.B. C:\\COMMAND.COM oder C:\\OS2\\CMD.EXE"},
};

// A hex escape runs on for as long as hex digits follow, so a literal is broken after an umlaut:
// "\x81" and "cken" written together would be read as the one escape \x81c. The row with the empty
// option carries on the description of -packer; its option column is filled with blanks.
constexpr HelpLine kSecondPage[] = {
    {"-key", "Wartet nach Bildschirm-Ausgabe auf Taste"},
    {"-lastline [LINE]", "Bis Zeile [LINE] suchen"},
    {"-levenshtein", "Suche mit Wildcards und Levenshtein-Funktion"},
    {"-list [FILE]", "Dateien in Liste [File] durchsuchen"},
    {"-me [NAME@ADR]", "Name@Adresse des Absenders bei Ausgabe als Fido-Paket"},
    {"-names", "Nur Filenamen in Filelisten durchsuchen"},
    {"-nocase", "Gro\xE1-/Kleinschreibung ignorieren"},
    {"-node [ABCD]",
     "Definiert L\x84"
     "nge f\x81"
     "r Zone,Netz,Node,Point"},
    {"-noerror",
     "Fehlerausgabe unterdr\x81"
     "cken"},
    {"-onceonly", "Beenden, wenn File genau einmal gefunden"},
    {"-output [FILE]", "Ausgabe in Datei [FILE]"},
    {"-overwrite",
     "Ausgabedatei immer \x81"
     "berschreiben"},
    {"-packer [FILE]", "Anderen Packer angeben, z.B. UNCRUNSH.BAT"},
    {"", "Aufruf erfolgt so: UNCRUNSH.BAT [ARCHIV.EXT] [TEMPPATH]"},
    {"-pktpath [PATH]",
     "Pfad f\x81"
     "r Ausgabe des Fido-Pakets"},
    {"-times [NUMBER]", "[NUMBER] mal suchen"},
    {"-tmpdrive [PATH]", "Laufwerk/Pfad, wo GLEANOR.DIR\\ angelegt werden soll"},
    {"-to [TEXT2]", "Bis [TEXT2] ausgeben"},
    {"-user [NAME@ADR]",
     "Name@Adresse des Empf\x84"
     "ngers bei Ausgabe als Fido-Paket"},
    {"-working", "\"Arbeitszeichen\" zeigen"},
    {"-xp",
     "Im REQUEST.DAT-Format f\x81"
     "r CrossPoint ausgeben"},
};

void writeLine(std::string_view text) {
  platform::consoleWrite(text);
  platform::consoleLineEnd();
}

// Three blanks, the option padded to 20, the description from column 24.
void writeOptionLine(const HelpLine& line) {
  platform::consoleWrite("   ");
  platform::consoleWrite(line.left);
  // size() counts bytes, and a code page 437 character is one byte, so the count equals the
  // columns used. "-interpreter [FILE]" has 19 characters and gets one blank; an option text of
  // more than 20 gets none and pushes its description to the right.
  for (std::size_t n = line.left.size(); n < 20; ++n) platform::consoleWriteByte(' ');
  writeLine(line.description);
}

}  // namespace

void showHelp() {
  writeLine(" ");
  writeLine(" ");
  // The version is written out here, while showUsage takes it from kProgramVersion, so the two
  // have to be changed separately.
  writeLine("--- Gleanor 1.80 OS/2");
  writeLine(" ");
  writeLine("   Format: gleanor -[Param1] -[Param2] -[Param3] [...]");
  writeLine("   Leerzeichen in Suchstring sind durch _ zu ersetzen:  Test Text = Test_Text");
  writeLine(" ");
  for (const HelpLine& line : kFirstPage) writeOptionLine(line);

  // The blanked prompt is stepped over back to column 1 for the second page.
  platform::waitForKey("\b\b\b\b\b\b\b       \b\b\b\b\b\b\b\b\b\b\b");
  // Starts the second table on a row of its own instead of the row of the key prompt.
  platform::consoleLineEnd();

  for (const HelpLine& line : kSecondPage) writeOptionLine(line);
}

}  // namespace gleanor::config
