// SPDX-License-Identifier: MIT
// Nothing: the link checks take their code from the folder libraries.
