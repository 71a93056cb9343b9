#pragma once
// The twelve Xtable handlers, in table order, each with the file that holds it and its arguments.
// Each follows the steps of host/handler.h.
#include "host/abi.h"

// message_commands.cpp: catalogue text, language
void XKD_CDECL xKDErrorInit(char* args[], int argCount, char** result, int* flag1, int* flag2);
// lifecycle.cpp: work directory
void XKD_CDECL xKDInit(char* args[], int argCount, char** result, int* flag1, int* flag2);
// lifecycle.cpp
void XKD_CDECL xKDExit(char* args[], int argCount, char** result, int* flag1, int* flag2);
// message_commands.cpp: language
void XKD_CDECL xKDErrorLanguage(char* args[], int argCount, char** result, int* flag1, int* flag2);
// message_commands.cpp: code
void XKD_CDECL xKDError(char* args[], int argCount, char** result, int* flag1, int* flag2);
// message_commands.cpp: code
void XKD_CDECL xKDMessage(char* args[], int argCount, char** result, int* flag1, int* flag2);
// message_commands.cpp: code
void XKD_CDECL xKDQuestion(char* args[], int argCount, char** result, int* flag1, int* flag2);
// header_command.cpp: document path, six variable names
void XKD_CDECL xKDChargerEntete(char* args[], int argCount, char** result, int* flag1, int* flag2);
// document_commands.cpp: document path
void XKD_CDECL xKDChargerFichier(char* args[], int argCount, char** result, int* flag1, int* flag2);
// document_commands.cpp: sheet index, variable name
void XKD_CDECL xKDVoirFeuille(char* args[], int argCount, char** result, int* flag1, int* flag2);
// lifecycle.cpp: frame rate
void XKD_CDECL xKDVitesse(char* args[], int argCount, char** result, int* flag1, int* flag2);
// lifecycle.cpp: preferences path, two variable names
void XKD_CDECL xKDLoadPrefs(char* args[], int argCount, char** result, int* flag1, int* flag2);
