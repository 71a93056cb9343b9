#pragma once
// The twelve Xtable handlers, in table order, each with the file that holds it and its arguments.
// Each follows the steps of host/handler.h.

// message_commands.cpp: catalogue text, language
void xKDErrorInit(char* args[], int argCount, char** result, int* flag1, int* flag2);
// lifecycle.cpp: work directory
void xKDInit(char* args[], int argCount, char** result, int* flag1, int* flag2);
// lifecycle.cpp
void xKDExit(char* args[], int argCount, char** result, int* flag1, int* flag2);
// message_commands.cpp: language
void xKDErrorLanguage(char* args[], int argCount, char** result, int* flag1, int* flag2);
// message_commands.cpp: code
void xKDError(char* args[], int argCount, char** result, int* flag1, int* flag2);
// message_commands.cpp: code
void xKDMessage(char* args[], int argCount, char** result, int* flag1, int* flag2);
// message_commands.cpp: code
void xKDQuestion(char* args[], int argCount, char** result, int* flag1, int* flag2);
// header_command.cpp: document path, six variable names
void xKDChargerEntete(char* args[], int argCount, char** result, int* flag1, int* flag2);
// document_commands.cpp: document path
void xKDChargerFichier(char* args[], int argCount, char** result, int* flag1, int* flag2);
// document_commands.cpp: sheet index, variable name
void xKDVoirFeuille(char* args[], int argCount, char** result, int* flag1, int* flag2);
// lifecycle.cpp: frame rate
void xKDVitesse(char* args[], int argCount, char** result, int* flag1, int* flag2);
// lifecycle.cpp: preferences path, two variable names
void xKDLoadPrefs(char* args[], int argCount, char** result, int* flag1, int* flag2);
