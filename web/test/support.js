// Where the tests find the native command, the shared songs and the build folder.
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

export const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const sourceDir = path.resolve(webDir, '..');
export const sharedDir = process.env.PELLIDOR_SHARED || path.resolve(sourceDir, '..', 'shared');
export const cli = process.env.PELLIDOR_CLI || path.join(sourceDir, 'build', 'release', 'src', 'cli', 'pellidor');
export const buildDir = path.join(sourceDir, 'build', 'wasm');
export const haveCli = existsSync(cli);
export const haveShared = existsSync(path.join(sharedDir, 'songs'));
export const haveWasm = existsSync(path.join(webDir, 'pellidor.wasm'));
