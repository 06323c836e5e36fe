// The insecure-address rule the settings card warns by: plain http to anything but loopback.
import test from 'node:test';
import assert from 'node:assert/strict';
import { isInsecureAddress } from '../../ui/connection.js';

test('plain http to another machine is insecure; loopback and https are not', () => {
  const cases = [
    // [address, insecure]
    ['http://127.0.0.1:11434/v1', false],
    ['http://127.1.2.3:8080/v1', false],
    ['http://localhost:1234/v1', false],
    ['http://LOCALHOST:1234/v1/', false],
    ['http://[::1]:8080/v1', false],
    ['  http://127.0.0.1:11434/v1  ', false],
    ['https://api.openai.com/v1', false],
    ['https://10.0.0.5/v1', false],
    // Every IPv4 spelling of loopback is loopback, however it is written.
    ['http://0177.0.0.1/v1', false],
    ['http://2130706433/v1', false],
    ['http://10.0.0.5:8000/v1', true],
    ['http://192.168.0.10/v1', true],
    ['HTTP://LLM.CORP.EXAMPLE/v1', true],
    ['http://gpu-box:8000', true],
    // Names that only look like loopback.
    ['http://127.0.0.1.nip.io/v1', true],
    ['http://localhost.example.com/v1', true],
    ['http://app.localhost/v1', true],
    ['http://[::ffff:7f00:1]/v1', true],
    ['http://128.0.0.1/v1', true],
    // Not an address (yet): nothing to warn about; the check says what is wrong with it.
    ['', false],
    ['127.0.0.1:11434', false],
    ['http://', false],
  ];
  for (const [address, insecure] of cases) assert.equal(isInsecureAddress(address), insecure, address);
});
