#pragma once
// The twelve Xtable handlers, in table order, each with the file that holds it and its arguments.
// Each has the signature of an Xtable entry (host/abi.h) and follows the steps of host/handler.h.
#include "host/abi.h"

// message_commands.cpp: catalogue text, language
XtableHandlerFunction xKDErrorInit;
// lifecycle.cpp: work directory
XtableHandlerFunction xKDInit;
// lifecycle.cpp
XtableHandlerFunction xKDExit;
// message_commands.cpp: language
XtableHandlerFunction xKDErrorLanguage;
// message_commands.cpp: code
XtableHandlerFunction xKDError;
// message_commands.cpp: code
XtableHandlerFunction xKDMessage;
// message_commands.cpp: code
XtableHandlerFunction xKDQuestion;
// header_command.cpp: document path, six variable names
XtableHandlerFunction xKDChargerEntete;
// document_commands.cpp: document path
XtableHandlerFunction xKDChargerFichier;
// document_commands.cpp: sheet index, variable name
XtableHandlerFunction xKDVoirFeuille;
// lifecycle.cpp: frame rate
XtableHandlerFunction xKDVitesse;
// lifecycle.cpp: preferences path, two variable names
XtableHandlerFunction xKDLoadPrefs;
