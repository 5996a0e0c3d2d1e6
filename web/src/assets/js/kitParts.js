// The UI kit, the chunk kit.js loads once when first needed: View Design's components that the
// screens use, each from its own entry (the kit's per-component sources, as its on-demand use names
// them), with its Chinese texts, its toasts showing their content as text, the standard dialogs
// and the spinner. The sign-in page takes its few components from the same entries, so each
// component exists once; the loading bar stays the one the start of the client installed.
import Avatar from 'view-design/src/components/avatar'
import Button from 'view-design/src/components/button'
import Card from 'view-design/src/components/card'
import Circle from 'view-design/src/components/circle'
import DatePicker from 'view-design/src/components/date-picker'
import Divider from 'view-design/src/components/divider'
import Dropdown from 'view-design/src/components/dropdown'
import Form from 'view-design/src/components/form'
import Icon from 'view-design/src/components/icon'
import Input from 'view-design/src/components/input'
import Message from 'view-design/src/components/message'
import Modal from 'view-design/src/components/modal'
import Page from 'view-design/src/components/page'
import Progress from 'view-design/src/components/progress'
import Radio from 'view-design/src/components/radio'
import Spin from 'view-design/src/components/spin'
import Table from 'view-design/src/components/table'
import Tabs from 'view-design/src/components/tabs'
import Tooltip from 'view-design/src/components/tooltip'
import { Row, Col } from 'view-design/src/components/grid'
import { Select, Option } from 'view-design/src/components/select'
import locale from 'view-design/src/locale'
import zhCN from 'view-design/src/locale/lang/zh-CN'
import { createStandardDialogs } from './dialogs.js'
import { textToasts } from './toasts.js'

// Every component a screen names, under the names the kit's own install gives it.
export const KIT_COMPONENTS = {
  Avatar, Button, Card, iCircle: Circle, Col, DatePicker, Divider, Dropdown, DropdownItem: Dropdown.Item, DropdownMenu: Dropdown.Menu,
  Form, FormItem: Form.Item, Icon, Input, Modal, Option, Page, Progress, Radio, RadioGroup: Radio.Group, Row,
  Select, Spin, Table, Tabs, TabPane: Tabs.Pane, Tooltip
}

export function installKit (Vue) {
  locale.use(zhCN)
  for (const [name, component] of Object.entries(KIT_COMPONENTS)) Vue.component(name, component)
  Vue.prototype.$Modal = Modal
  Vue.prototype.$Spin = Spin
  // Toasts appear 24 px below the top of the window and go after 1.5 s.
  const toasts = textToasts(Message)
  toasts.config({ top: 24, duration: 1.5 })
  return {
    Message: toasts,
    // Each alert and question a dialog of its own (components/dialogs/StandardDialog.vue).
    Modal: createStandardDialogs(),
    Spin
  }
}
